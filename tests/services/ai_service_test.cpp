/*
 * Tests for AIService, which explains process names, writes health reports, answers chat questions
 * and forecasts thermal state from telemetry figures. A FakeCommandRunner scripts the replies of
 * the whatis tool and records each command line, so every explanation can be checked against its
 * arguments. The expected results show the lookup order: the man-page summary first, then a fixed
 * table, then a generic sentence. The pure text functions are checked case by case at their
 * thresholds. The delayed calls are checked for their delays, for skipping an asker destroyed
 * before the delay ends, and for reading telemetry only when the answer is built.
 */
#include <gtest/gtest.h>

#include "platform/system_readers.h"
#include "platform/tool_paths.h"
#include "services/AIService.h"
#include "services/SystemStatsProvider.h"
#include "support/fake_command_runner.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

using namespace vigil;
using namespace vigil::test;

namespace {

// The leading "'." closes the quote opened by "This process is named '" plus the name, which is
// kept in its original case.
const QString kGeneric = "'. It is likely a standard application or a background service.";
const QString kKernel =
    "This is macOS's core system process. High CPU usage here usually means the OS is managing heat by throttling "
    "the CPU, not necessarily doing heavy work.";
const QString kBrowser = "A web browser known for using isolated processes per tab.";

// The fields are taken in the order cpu, memory, temperature, battery, which differs from
// healthReportText's order of cpu, temperature, memory, battery.
AIService::Telemetry figures(double cpu, double memory, double temp, int battery) {
    AIService::Telemetry t;
    t.cpuUsage = cpu;
    t.memoryPressure = memory;
    t.socTemperature = temp;
    t.batteryPercentage = battery;
    return t;
}

}  // namespace

// Every name is looked up with whatis first, even names that have a table entry such as Chrome or
// WindowServer. This is why the number of recorded calls equals the number of cases.
TEST(AIServiceExplain, ManPageThenTableThenGenericSentence) {
    auto fake = FakeCommandRunner::install();
    const QString whatis = ToolPaths::shared().path(Tools::Whatis);
    // The fakes below match on this resolved path, so it must be the fixed location.
    EXPECT_EQ(whatis, "/usr/bin/whatis");
    // args.value(1) is the word after "--". Matching on the lowercase name means "Docker" is sent
    // to whatis as "docker".
    fake->respond(
        [](const QString&, const QStringList& args) { return args.value(1) == "ls"; },
        [](const CommandRequest&) { return FakeCommandRunner::result("ls (1)   - list directory contents\nls (1p) - list\n\n"); });
    fake->respond(
        [](const QString&, const QStringList& args) { return args.value(1) == "docker"; },
        [](const CommandRequest&) { return FakeCommandRunner::result("docker (1) - Docker image and container command line interface\n"); });
    fake->respond(
        [](const QString&, const QStringList& args) { return args.value(1) == "kernel_task"; },
        [](const CommandRequest&) { return FakeCommandRunner::result("kernel_task: nothing appropriate.\n", 16); });
    fake->respond(
        [](const QString&, const QStringList& args) { return args.value(1) == "blank"; },
        [](const CommandRequest&) { return FakeCommandRunner::result("   \n"); });
    fake->respond(
        [](const QString&, const QStringList& args) { return args.value(1) == "latin1"; },
        [](const CommandRequest&) {
            CommandResult r = FakeCommandRunner::result(QString());
            // A lone 0xE9 byte is not valid UTF-8. The expected answer shows that such output is
            // dropped in favour of the generic sentence, not shown garbled.
            r.standardOutput = QByteArray("caf\xe9 (1) - bad bytes\n");
            return r;
        });

    const struct {
        const char* name;
        QString answer;
    } cases[] = {
        {"ls", "Local AI (via man pages): ls (1)   - list directory contents\nls (1p) - list"},
        {"Docker", "Local AI (via man pages): docker (1) - Docker image and container command line interface"},
        {"Kernel_Task", kKernel},
        {"Google Chrome", kBrowser},
        {"chrome", kBrowser},
        {"WindowServer",
         "Manages everything you see on the screen. High usage is common when using multiple monitors or heavy UI "
         "animations."},
        {"MyTool", "This process is named 'MyTool" + kGeneric},
        {"blank", "Local AI (via man pages): "},  // not empty before trimming
        {"latin1", "This process is named 'latin1" + kGeneric},
        {"-rf", "This process is named '-rf" + kGeneric},
    };
    // Replies are trimmed at the end, so the trailing blank lines after "ls (1p) - list"
    // disappear. A reply of only spaces still counts as a hit and gives the bare prefix.
    for (const auto& c : cases) EXPECT_EQ(AIService::shared().explainProcessNow(c.name), c.answer) << c.name;

    // The name goes after "--" so that it can never become an option.
    for (const auto& call : fake->callsTo(whatis)) {
        // Exactly two arguments are checked: the separator and the name. This holds for every
        // call, including "-rf".
        ASSERT_EQ(call.arguments.size(), 2);
        EXPECT_EQ(call.arguments[0], "--");
    }
    const auto calls = fake->callsTo(whatis);
    ASSERT_EQ(calls.size(), std::size(cases));
    // The third case, "Kernel_Task", shows that the name is lowercased before it is passed on.
    EXPECT_EQ(calls[2].arguments[1], "kernel_task");
    EXPECT_EQ(calls[9].arguments[1], "-rf");
}

// When whatis cannot be started, the error goes to standard output as a single line and the answer
// falls back to the table.
TEST(AIServiceExplain, MissingToolPrintsOneLineAndFallsBack) {
    auto fake = FakeCommandRunner::install();
    fake->failToStart(ToolPaths::shared().path(Tools::Whatis), "No such file or directory");
    testing::internal::CaptureStdout();
    const QString answer = AIService::shared().explainProcessNow("kernel_task");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, kKernel);
    EXPECT_EQ(out, "whatis failed: No such file or directory\n");
}

TEST(AIServiceExplain, AnswersAfterTheDelayUnlessTheAskerIsGone) {
    auto fake = FakeCommandRunner::install();
    AIService& ai = AIService::shared();
    // These are the defaults, checked before any setter in this test changes them on the shared
    // instance.
    EXPECT_EQ(ai.explainDelayMs(), 500);
    EXPECT_EQ(ai.healthReportDelayMs(), 1000);
    EXPECT_EQ(ai.chatDelayMs(), 800);
    // The delay is shortened so that waitUntil and spinFor(80) cover it comfortably.
    ai.setExplainDelayMs(30);

    QString answer;
    QObject asker;
    ai.explainProcess("trustd", &asker, [&](QString a) { answer = a; });
    EXPECT_TRUE(answer.isEmpty());  // never answered at once
    ASSERT_TRUE(waitUntil([&] { return !answer.isEmpty(); }));
    EXPECT_TRUE(answer.startsWith("Evaluates security certificates."));

    bool called = false;
    // The asker is deleted before the 30 ms delay can run, so the callback is dropped.
    auto* gone = new QObject;
    ai.explainProcess("trustd", gone, [&](QString) { called = true; });
    delete gone;
    spinFor(80);
    EXPECT_FALSE(called);
    // One call in total means whatis runs when the delay ends, not when explainProcess is called.
    // The destroyed asker's request therefore never ran it.
    EXPECT_EQ(fake->callCount(), 1);  // nothing run for an asker that went away
}

// The limits are strict on each side. A temperature or memory figure counts as high only above 80,
// and the battery counts as low only below 20, so 80.0, 80.0 and 20 all read as normal.
TEST(AIServiceHealth, ReportThresholds) {
    const QString head = "Based on local telemetry, your Mac is operating ";
    const QString tail = "\n\nLocal AI Recommendation: Keep ambient temperatures low to improve P-Core efficiency.";
    const struct {
        double temp, memory;
        int battery;
        QString body;
    } cases[] = {
        {80.0, 80.0, 20, "within normal thermal parameters. Memory usage is optimal. Battery level is at 20%. "},
        {80.1, 80.1, 19,
         "hotter than usual. Memory pressure is high; consider closing unused browser tabs. Battery is low (19%). "
         "Connect to power soon to avoid degradation of your active sessions."},
        {-5, 150, 100, "within normal thermal parameters. Memory pressure is high; consider closing unused browser "
                       "tabs. Battery level is at 100%. "},
        {95, 10, -1, "hotter than usual. Memory usage is optimal. Battery is low (-1%). Connect to power soon to "
                     "avoid degradation of your active sessions."},
    };
    // Each case builds the expected text as the fixed head, then the body, then the fixed tail.
    // The 99 passed as cpu has no effect on the result.
    for (const auto& c : cases)
        EXPECT_EQ(AIService::healthReportText(99, c.temp, c.memory, c.battery), head + c.body + tail) << c.temp;
    // cpu plays no part
    EXPECT_EQ(AIService::healthReportText(0, 50, 50, 50), AIService::healthReportText(100, 50, 50, 50));
}

// Matching is case-insensitive and works on substrings, with groups tried in the order Thermal,
// Battery, Memory, Network. A query that matches nothing, including the empty one, is General.
TEST(AIServiceChat, TopicsInOrderWithLemmasAndSubstrings) {
    using T = AIService::ChatTopic;
    const struct {
        const char* query;
        T topic;
    } cases[] = {
        {"Why are the fans so loud?", T::Thermal},
        {"Temperatures look high", T::Thermal},
        {"is it getting hotter", T::Thermal},
        {"Do hot batteries wear out?", T::Thermal},   // two groups: the earlier wins
        {"Where are my photos?", T::Thermal},         // substring "hot"
        {"What is draining my battery", T::Battery},
        {"power usage", T::Battery},
        {"Batteries", T::Battery},
        {"everything feels slower today", T::Memory},
        {"so much lagging", T::Memory},
        {"memories", T::Memory},
        {"networking setup", T::Network},
        {"Is my privacy ok?", T::Network},
        {"", T::General},
        {"hello there", T::General},
    };
    for (const auto& c : cases) EXPECT_EQ(AIService::chatTopic(c.query), c.topic) << c.query;
}

// The temperature is printed to one decimal and memory to none, but the thresholds compare the raw
// values. For example, 80.06 is above 80 and prints as 80.1, and 75.4 is above 75 but prints as
// 75.
TEST(AIServiceChat, AnswersWithThresholdsAndFormats) {
    const struct {
        const char* query;
        AIService::Telemetry figures;
        QString answer;
    } cases[] = {
        {"fan", figures(0, 0, 80.0, 0),
         "Your Mac is running cool at 80.0°C. There is no immediate risk of thermal throttling right now."},
        {"fan", figures(0, 0, 80.06, 0),
         "Your SoC is currently running hot at 80.1°C. The system is under heavy load. I recommend checking the CPU "
         "tab and freezing the top process."},
        {"battery", figures(0, 0, 0, 50),
         "Your battery health is excellent at 50%. No extreme drain detected at the moment."},
        {"battery", figures(0, 0, 0, 49),
         "Your battery is at 49%. You are draining power. Freezing inactive apps using the snowflake icon in the CPU "
         "tab will significantly extend your remaining time."},
        {"slow", figures(0, 75.4, 0, 0),
         "Memory pressure is high at 75%. Your system is likely swapping to disk, which causes lag. Try closing "
         "background apps or browser tabs."},
        {"slow", figures(0, 75.0, 0, 0),
         "Memory pressure is low (75%) and CPU is optimal. If you're experiencing lag, it might be an issue isolated "
         "to a specific app."},
        {"network", figures(0, 0, 0, 0),
         "I am currently monitoring your active network connections. Check the Network tab to ensure no unwanted "
         "tracking domains are active."},
        {"", figures(12.345, 66.6, 0, 0),
         "I am analyzing your system locally using Apple's Neural Engine APIs. Your CPU is at 12.3% and Memory "
         "Pressure is 67%. How else can I help?"},
        // Exact ties round to even, as printf does.
        {"", figures(12.25, 74.5, 0, 0),
         "I am analyzing your system locally using Apple's Neural Engine APIs. Your CPU is at 12.2% and Memory "
         "Pressure is 74%. How else can I help?"},
        {"hot", figures(0, 0, 91.25, 0),
         "Your SoC is currently running hot at 91.2°C. The system is under heavy load. I recommend checking the CPU "
         "tab and freezing the top process."},
        {"lag", figures(0, 76.5, 0, 0),
         "Memory pressure is high at 76%. Your system is likely swapping to disk, which causes lag. Try closing "
         "background apps or browser tabs."},
        {"fan", figures(0, 0, -0.25, 0),
         "Your Mac is running cool at -0.2°C. There is no immediate risk of thermal throttling right now."},
    };
    // Battery is judged the other way round from temperature: 50 counts as healthy and 49 as
    // draining, so the limit includes 50.
    for (const auto& c : cases) EXPECT_EQ(AIService::chatAnswer(c.query, c.figures), c.answer) << c.query;
}

TEST(AIServiceChat, ReadsTheTelemetryWhenItAnswers) {
    // The stats provider is built on Linux readers under a temporary home, so its temperature is
    // only what the setters put there.
    SystemStatsProvider stats(SystemReaders::linuxDefaults(temporaryHome()), false);
    stats.setSocTemperature(40.0);
    AIService& ai = AIService::shared();
    ai.setChatDelayMs(30);
    QString answer;
    // A null context object still gets an answer.
    ai.chatWithSystem("Is it hot?", stats, nullptr, [&](QString a) { answer = a; });
    stats.setSocTemperature(91.25);  // changes during the wait
    ASSERT_TRUE(waitUntil([&] { return !answer.isEmpty(); }));
    EXPECT_TRUE(answer.startsWith("Your SoC is currently running hot at 91.2°C.")) << answer.toStdString();

    ai.setHealthReportDelayMs(10);
    QString report;
    // Arguments follow healthReportText's order, so 85 is the temperature. Being above 80, it
    // produces the hot wording.
    ai.generateHealthReport(10, 85, 10, 50, nullptr, [&](QString r) { report = r; });
    ASSERT_TRUE(waitUntil([&] { return !report.isEmpty(); }));
    EXPECT_TRUE(report.contains("hotter than usual. "));
}

// The cases fit this rule: throttling is predicted only when the temperature is above 75 and the
// CPU is above 80. Otherwise a CPU above 50 gives "stable" whatever the temperature, and a CPU of
// 50 or less gives "optimal".
TEST(AIServiceThermal, Forecast) {
    const struct {
        double temp, cpu;
        const char* text;
    } cases[] = {
        {75.1, 80.1, "Thermal throttling predicted in 4 minutes. Initiating preemptive fan curve."},
        {75.0, 85, "Temperature stable, but expected to rise. Monitoring closely."},
        {90, 80.0, "Temperature stable, but expected to rise. Monitoring closely."},
        {90, 50.0, "Thermals optimal. Passive cooling sufficient."},
        {20, 50.1, "Temperature stable, but expected to rise. Monitoring closely."},
    };
    // The temperature and CPU are both streamed into the failure message, because a single
    // threshold check involves both.
    for (const auto& c : cases) EXPECT_EQ(AIService::predictThermalState(c.temp, c.cpu), c.text) << c.temp << " " << c.cpu;
}
