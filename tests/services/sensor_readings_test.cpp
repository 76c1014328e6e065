/*
 * Tests temperature lookup by HIDMonitor and the figures derived from it. HIDMonitor gets thermal
 * services from a ThermalServiceSource: ListSource serves a fixed list, or none, and counts
 * enumerations, while SysfsThermalSource reads fixture machine directories. computeSensorFigures
 * combines a monitor reading, the previous SoC value, the cooling flags and a compiler check with
 * ScriptedRandom draws. From these it yields SoC, graphics and SSD temperatures, throttling and
 * one fan speed. compilerRunning scans the listing from the ps tool, served by the fake command
 * runner.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/tool_paths.h"
#include "services/HIDMonitor.h"
#include "services/SensorReadings.h"
#include "support/fake_command_runner.h"
#include "support/scripted_random.h"
#include "support/test_env.h"

using namespace vigil;
using vigil::test::FakeCommandRunner;
using vigil::test::ScriptedRandom;

namespace {

class ListSource : public ThermalServiceSource {
public:
    // nullopt means no list at all, which differs from an empty list: only nullopt makes the
    // monitor print its no-services line.
    std::optional<QList<ThermalService>> services;
    mutable int copies = 0;
    std::optional<QList<ThermalService>> copyServices() const override {
        ++copies;
        return services;
    }
};

// A service pairs an optional name with a reading callback; a nullopt value makes that callback
// return nothing.
ThermalService service(std::optional<QString> name, std::optional<double> value) {
    return {std::move(name), [value]() { return value; }};
}

std::shared_ptr<ListSource> sourceWith(std::optional<QList<ThermalService>> services) {
    auto s = std::make_shared<ListSource>();
    s->services = std::move(services);
    return s;
}

// Resolves a fixture machine's directory under the test data /sys/ tree.
QString fixture(const char* name) { return test::fixturePath(QStringLiteral("/sys/")) + QLatin1String(name); }

}  // namespace

TEST(HIDMonitor, ReadsByKeyWithServicesAsTheOuterLoop) {
    struct Case {
        const char* what;
        QList<ThermalService> services;
        const char* key;
        std::optional<double> expected;
    };
    // Services are the outer loop. The first service in list order whose name contains a key the
    // monitor recognizes, compared case-insensitively, and which reads a positive number answers.
    // It wins even when a later service names the requested key exactly, which is why Ta01 answers
    // the Tg05 request.
    const Case cases[] = {
        {"one alternate-key service answers every request",
         {service(QStringLiteral("PMU tp01 sensor"), 48.5)}, "Ts01", 48.5},
        {"requested key matched case-insensitively", {service(QStringLiteral("NAND TS01"), 41.0)}, "Ts01", 41.0},
        {"earlier service named after an alternate key wins over a later exact one",
         {service(QStringLiteral("ambient Ta01"), 30.0), service(QStringLiteral("gpu Tg05"), 60.0)}, "Tg05", 30.0},
        {"zero and negative readings are passed over",
         {service(QStringLiteral("a tp09"), 0.0), service(QStringLiteral("b tp09"), -3.0),
          service(QStringLiteral("c tp09"), 44.0)},
         "Tp09", 44.0},
        {"a service without a name or event is passed over",
         {service(std::nullopt, 70.0), service(QStringLiteral("x tp09"), std::nullopt),
          service(QStringLiteral("y tp09"), 45.0)},
         "Tp09", 45.0},
        {"no service named after any key", {service(QStringLiteral("battery gauge"), 30.0)}, "Tp09", std::nullopt},
        {"a NaN reading is not positive", {service(QStringLiteral("tp09"), std::nan(""))}, "Tp09", std::nullopt},
        {"empty list", {}, "Tp09", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HIDMonitor monitor(sourceWith(c.services));
        // Output stays empty whenever a list exists, even when it is empty or nothing in it
        // matches.
        testing::internal::CaptureStdout();
        EXPECT_EQ(monitor.readTemperature(QString::fromLatin1(c.key)), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(HIDMonitor, NoServiceListPrintsOneLinePerRead) {
    auto source = sourceWith(std::nullopt);
    HIDMonitor monitor(source);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(monitor.readTemperature("Tp09").has_value());
    EXPECT_FALSE(monitor.readTemperature("Tg05").has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "HIDMonitor: No thermal services found.\nHIDMonitor: No thermal services found.\n");
    EXPECT_EQ(source->copies, 2);  // enumerated anew on every read
}

TEST(HIDMonitor, FixtureMachines) {
    struct Case {
        const char* fixture;
        std::optional<double> soc, gpu, ssd;
    };
    const Case cases[] = {
        // The drive answers the drive's request; the package answers the
        // processor's and (no graphics sensor) the graphics one.
        {"laptop", 52.0, 52.0, 38.85},
        // The package reads 0: the graphics sensor (next in list order) answers
        // for the processor; the drive still answers for itself.
        {"desktop", 45.0, 45.0, 33.0},
        {"unclassified", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The fixture directory is read as the service list. The unclassified machine yields no
        // reading for any of the three keys.
        HIDMonitor monitor(std::make_shared<SysfsThermalSource>(fixture(c.fixture)));
        EXPECT_EQ(monitor.readTemperature("Tp09"), c.soc);
        EXPECT_EQ(monitor.readTemperature("Tg05"), c.gpu);
        EXPECT_EQ(monitor.readTemperature("Ts01"), c.ssd);
    }
}

TEST(SensorFigures, TemperaturesThrottlingAndFan) {
    struct Case {
        const char* what;
        std::optional<double> soc;  // the sensor's reading; nullopt: no sensor at all
        double previousSoc;
        bool force, buildTurbo, compiling;
        double expectSoc, expectThrottle, expectFan;
    };
    // The scripted random source answers the middle of every range.
    const Case cases[] = {
        {"no sensor keeps the SoC", std::nullopt, 0, false, false, false, 0, 0, 0},
        {"kept SoC from before", std::nullopt, 70, false, false, false, 70, 0, 3000},
        {"exactly 55 gives no fan", 55.0, 0, false, false, false, 55, 0, 0},
        {"56", 56.0, 0, false, false, false, 56, 0, 1320},
        {"105 caps", 105.0, 0, false, false, false, 105, 50, 7200},
        {"110 caps", 110.0, 0, false, false, false, 110, 75, 7200},
        {"95 no throttle", 95.0, 0, false, false, false, 95, 0, 6000},
        {"96", 96.0, 0, false, false, false, 96, 5, 6120},
        {"100", 100.0, 0, false, false, false, 100, 25, 6600},
        {"forced cooling", 40.0, 0, true, false, false, 40, 0, 6800},
        {"build turbo with a compiler", 40.0, 0, false, true, true, 40, 0, 6800},
        {"build turbo alone", 40.0, 0, false, true, false, 40, 0, 0},
        {"compiler alone", 40.0, 0, false, false, true, 40, 0, 0},
    };
    // With every draw at mid-range, the fan is 0 up to 55 °C and 120 × (T − 45) above that, capped
    // at 7200. So 56 gives 1320, while 110 would give 7800 and is capped. Throttling is 5 × (T −
    // 95) above 95, so 100 gives 25. Forced cooling, or build turbo with a compiler running, sets
    // 6800 whatever the temperature; either build flag alone changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRandom random(0.5);
        QList<ThermalService> list;
        // The SoC service is listed only when the case has a reading; otherwise the previous SoC
        // value is carried over.
        if (c.soc) list.append(service(QStringLiteral("SoC package Tp09"), *c.soc));
        HIDMonitor monitor(sourceWith(list));
        int compilerChecks = 0;
        SensorInputs in;
        in.monitor = &monitor;
        in.previousSocTemperature = c.previousSoc;
        in.forceTurboCooling = c.force;
        in.buildTurboEnabled = c.buildTurbo;
        in.isCompilerRunning = [&] {
            ++compilerChecks;
            return c.compiling;
        };
        const SensorFigures f = computeSensorFigures(in, random);
        EXPECT_DOUBLE_EQ(f.socTemperature, c.expectSoc);
        EXPECT_DOUBLE_EQ(f.throttlingStatus, c.expectThrottle);
        ASSERT_EQ(f.fanRPMs.size(), 1);
        EXPECT_DOUBLE_EQ(f.fanRPMs[0], c.expectFan);
        EXPECT_EQ(compilerChecks, 1);  // asked on every sample
    }
}

TEST(SensorFigures, EstimatesWhenGraphicsAndSsdAreMissing) {
    // An empty service list: graphics = 0.9 × SoC + [-2, 2], SSD = 35 + [-1, 3].
    HIDMonitor monitor(sourceWith(QList<ThermalService>{}));
    for (double position : {0.0, 1.0}) {
        // Position 0 picks the low end of each range and 1 the high end. Graphics is then 45 − 2 =
        // 43 or 45 + 2 = 47, and SSD 35 − 1 = 34 or 35 + 3 = 38.
        ScriptedRandom random(position);
        SensorInputs in;
        in.monitor = &monitor;
        in.previousSocTemperature = 50;
        const SensorFigures f = computeSensorFigures(in, random);
        EXPECT_DOUBLE_EQ(f.socTemperature, 50);
        EXPECT_DOUBLE_EQ(f.gpuTemperature, position == 0 ? 43.0 : 47.0);
        EXPECT_DOUBLE_EQ(f.ssdTemperature, position == 0 ? 34.0 : 38.0);
    }
    // No monitor at all: the same estimates.
    ScriptedRandom random(0.0);
    // Default inputs leave the SoC at 0, so graphics is 0.9 × 0 − 2 = −2.
    const SensorFigures f = computeSensorFigures(SensorInputs{}, random);
    EXPECT_DOUBLE_EQ(f.gpuTemperature, -2.0);
    EXPECT_DOUBLE_EQ(f.ssdTemperature, 34.0);
}

TEST(CompilerCheck, SearchesTheWholeListingUnlessInDemoMode) {
    struct Case {
        const char* listing;
        bool expected;
    };
    // Every line is lower-cased and searched for a compiler name as a substring. A whole path
    // counts, so a folder named cargo matches, while output that is not valid UTF-8 gives false.
    const Case cases[] = {
        {"COMMAND\nbash\nsystemd\n", false},
        {"COMMAND\nbash\nrustc\n", true},
        {"COMMAND\nclangd\n", true},                 // substring anywhere
        {"COMMAND\n/home/u/cargo/bin/tool\n", true},  // a path through a folder named cargo
        {"COMMAND\nX86_64-LINUX-GNU-GCC\n", true},   // lower-cased first
        {"COMMAND\n\xff\xfe gcc\n", false},          // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        auto runner = FakeCommandRunner::install();
        // Answers only a request for the ps tool's path, replacing the result's standard output
        // with the case's listing.
        runner->respond([](const QString& p, const QStringList&) { return p == ToolPaths::shared().path(Tools::Ps); },
                        [&](const CommandRequest&) {
                            CommandResult r = FakeCommandRunner::result(QString());
                            r.standardOutput = QByteArray(c.listing);
                            return r;
                        });
        EXPECT_EQ(compilerRunning(false), c.expected);
        ASSERT_EQ(runner->calls().size(), 1u);
        EXPECT_EQ(runner->calls()[0].arguments, (QStringList{"-Ao", "comm"}));
        EXPECT_FALSE(compilerRunning(true));
        EXPECT_EQ(runner->calls().size(), 1u);  // demo mode runs nothing
    }
    auto runner = FakeCommandRunner::install();
    // A ps that fails to start also gives false.
    runner->failToStart(ToolPaths::shared().path(Tools::Ps));
    EXPECT_FALSE(compilerRunning(false));
}
