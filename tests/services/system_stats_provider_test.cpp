/*
 * Unit tests for SystemStatsProvider driven by scripted FakeReaders, so every tick counter, memory
 * figure, network sum and hardware string is chosen by the test. Providers are created without
 * polling, and each test calls the update or setter methods itself in the order it needs; the
 * first CPU or network sample only records counters and later samples work from differences. State
 * shared across tests — Settings, the LocalAIService model list and the shared RandomSource — is
 * set at the start of the tests that depend on it. The helpers build the per-processor tick arrays
 * the CPU reader returns.
 */
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/random_source.h"
#include "core/settings.h"
#include "services/LocalAIService.h"
#include "services/SystemStatsProvider.h"
#include "support/fake_system_readers.h"
#include "support/scripted_random.h"
#include "support/test_env.h"

using namespace vigil;
using vigil::test::FakeReaders;

namespace {

constexpr quint64 GiB = 1ull << 30;

// Unsigned 32-bit fields make the sums in advance wrap modulo 2^32 the way the hardware counters
// do.
struct Ticks {
    quint32 user, system, idle, nice;
};

// Flattens to four entries per processor in user, system, idle, nice order. Values of 2^31 and
// above turn negative in qint32, for example 0xFFFFFFF0 becomes -16, which the wrap cases rely on.
QVector<qint32> tickArray(const QList<Ticks>& cpus) {
    QVector<qint32> out;
    for (const Ticks& t : cpus) {
        out << static_cast<qint32>(t.user) << static_cast<qint32>(t.system) << static_cast<qint32>(t.idle)
            << static_cast<qint32>(t.nice);
    }
    return out;
}

// Adds per-processor deltas (with 32-bit wrap) to a tick list.
QList<Ticks> advance(const QList<Ticks>& from, const QList<Ticks>& delta) {
    // delta must have at least as many entries as from; unsigned addition wraps, so 0xFFFFFFF0 +
    // 30 gives 14.
    QList<Ticks> out;
    for (qsizetype i = 0; i < from.size(); ++i)
        out.append({from[i].user + delta[i].user, from[i].system + delta[i].system, from[i].idle + delta[i].idle,
                    from[i].nice + delta[i].nice});
    return out;
}

// startPolling false means no timer is made, so only explicit update calls read the fakes.
std::unique_ptr<SystemStatsProvider> makeProvider(const FakeReaders& fakes) {
    return std::make_unique<SystemStatsProvider>(fakes.readers(), /*startPolling=*/false);
}

}  // namespace

TEST(SystemStatsProviderTest, StartsWithTheDocumentedInitialValues) {
    FakeReaders fakes;
    auto p = makeProvider(fakes);
    EXPECT_EQ(p->cpuUsage(), 0.0);
    EXPECT_EQ(p->cpuHistory(), QList<double>(60, 0.0));
    EXPECT_EQ(p->localIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(p->publicIP(), QStringLiteral("Checking..."));
    EXPECT_EQ(p->gpuCoreCount(), 16);
    EXPECT_EQ(p->fanRPMs(), QList<double>{0.0});
    EXPECT_TRUE(p->activeConnections().isEmpty());
    EXPECT_FALSE(p->lastNetworkStats().has_value());
    EXPECT_TRUE(p->previousCpuInfo().isEmpty());
    EXPECT_EQ(p->previousCpuCount(), 0u);
    EXPECT_EQ(p->timer(), nullptr);
    for (double v : {p->memoryTotal(), p->memoryUsed(), p->networkUpload(), p->networkDownload(), p->diskTotal(),
                     p->socTemperature(), p->powerDraw(), p->huggingFaceCacheSizeInGB(), p->batteryTemperature()})
        EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(p->isLowPowerModeEnabled());
    EXPECT_FALSE(p->forceTurboCooling());
}

// With both levels unreadable, 4 and 4 are used; with only the efficiency level unreadable, it
// reads 0 while the performance level is still used.
TEST(SystemStatsProviderTest, CoreCountsFollowThePerformanceLevels) {
    struct Case {
        std::optional<int> efficiency, performance;
        int expectE, expectP;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 4, 4},  // no levels: documented fallback
        {4, 6, 4, 6},
        {8, 16, 8, 16},
        {2, std::nullopt, 2, 2},  // a failed second read keeps the first value
        {std::nullopt, 6, 0, 6},
    };
    for (const Case& c : cases) {
        FakeReaders fakes;
        fakes.cpu->topology = {c.efficiency, c.performance};
        auto p = makeProvider(fakes);
        EXPECT_EQ(p->eCoreCount(), c.expectE);
        EXPECT_EQ(p->pCoreCount(), c.expectP);
    }
}

// Each case runs two samples from start to start + delta. In "user system idle nice" the first
// processor is busy 30 + 10 of 100 ticks, 40 %, and the second 10 + 40 of 100, 50 %, so nice
// counts as busy; the overall load is (40 + 50) / 200 = 45 %.
TEST(SystemStatsProviderTest, TickDeltasGiveClusterAndOverallLoads) {
    struct Case {
        const char* name;
        int eCores, pCores;
        QList<Ticks> start;
        QList<Ticks> delta;
        double expectE, expectP, expectCpu;
    };
    const QList<Ticks> zero8(8, Ticks{0, 0, 0, 0});
    const Ticks half{25, 25, 50, 0};
    const Ticks idle{0, 0, 100, 0};
    const Case cases[] = {
        {"efficiency half busy", 4, 4, zero8, {half, half, half, half, idle, idle, idle, idle}, 50, 0, 25},
        {"performance busy", 4, 4, zero8, {idle, idle, idle, idle, {90, 10, 0, 0}, {90, 10, 0, 0}, idle, idle},
         0, 50, 25},
        {"user system idle nice", 1, 1, QList<Ticks>(2, Ticks{0, 0, 0, 0}), {{30, 10, 60, 0}, {10, 0, 50, 40}}, 40, 50,
         45},
        {"counters that did not move count as idle", 1, 1, QList<Ticks>(2, Ticks{5, 5, 5, 5}),
         {{0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 0, 0},
        {"wrap past 2^31", 1, 1, QList<Ticks>(2, Ticks{0x7FFFFFF0u, 0x7FFFFFF0u, 0x7FFFFFF0u, 0}),
         {{50, 0, 50, 0}, {0, 0, 100, 0}}, 50, 0, 25},
        {"wrap past 2^32", 1, 1, QList<Ticks>(2, Ticks{0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFC0u, 0xFFFFFFFFu}),
         {{30, 10, 60, 0}, {0, 0, 100, 0}}, 40, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeReaders fakes;
        fakes.cpu->topology = {c.eCores, c.pCores};
        // Each updateCPU call takes the next entry from the queue.
        fakes.cpu->queue = {tickArray(c.start), tickArray(advance(c.start, c.delta))};
        auto p = makeProvider(fakes);
        p->updateCPU();
        EXPECT_EQ(p->cpuUsage(), 0.0) << "the first sample only records the counters";
        p->updateCPU();
        EXPECT_NEAR(p->eClusterUsage(), c.expectE, 1e-9);
        EXPECT_NEAR(p->pClusterUsage(), c.expectP, 1e-9);
        EXPECT_NEAR(p->cpuUsage(), c.expectCpu, 1e-9);
        // The stored counter count is four per processor, e.g. 8 processors give 32.
        EXPECT_EQ(p->previousCpuCount(), static_cast<quint32>(c.start.size() * 4));
    }
}

// Queue: baseline, a 50 % sample, a failed read and a 100 % sample. The last is measured against
// the second entry because the failed read left the stored counters untouched.
TEST(SystemStatsProviderTest, HistoryKeepsSixtyEntriesAndNotifiesTwicePerComputedSample) {
    FakeReaders fakes;
    fakes.cpu->topology = {1, 1};
    const QList<Ticks> start(2, Ticks{0, 0, 0, 0});
    const QList<Ticks> second = advance(start, {{50, 0, 50, 0}, {50, 0, 50, 0}});
    fakes.cpu->queue = {tickArray(start), tickArray(second), std::nullopt,
                        tickArray(advance(second, {{100, 0, 0, 0}, {100, 0, 0, 0}}))};
    auto p = makeProvider(fakes);
    QSignalSpy history(p.get(), &SystemStatsProvider::cpuHistoryChanged);

    p->updateCPU();
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(p->cpuHistory(), QList<double>(60, 0.0));

    p->updateCPU();
    // One computed sample emits cpuHistoryChanged twice.
    EXPECT_EQ(history.count(), 2);
    ASSERT_EQ(p->cpuHistory().size(), 60);
    EXPECT_DOUBLE_EQ(p->cpuHistory().last(), 50.0);
    // The oldest entry falls off the front, so the length stays 60.
    EXPECT_EQ(p->cpuHistory().first(), 0.0);

    // A failed read changes nothing; the next sample measures against the older counters.
    p->updateCPU();
    EXPECT_EQ(history.count(), 2);
    EXPECT_DOUBLE_EQ(p->cpuUsage(), 50.0);
    p->updateCPU();
    EXPECT_DOUBLE_EQ(p->cpuUsage(), 100.0);
    EXPECT_EQ(history.count(), 4);
    EXPECT_EQ(p->cpuHistory().size(), 60);
}

// Each step adds 20 busy of 100 ticks per processor, so every computed sample reads 20 %.
TEST(SystemStatsProviderTest, BaselinesAreExponentialAveragesSeededByTheFirstSample) {
    FakeReaders fakes;
    fakes.cpu->topology = {1, 1};
    QList<Ticks> t(2, Ticks{0, 0, 0, 0});
    fakes.cpu->queue = {tickArray(t)};
    for (int i = 0; i < 70; ++i) {
        t = advance(t, {{20, 0, 80, 0}, {20, 0, 80, 0}});
        fakes.cpu->queue.push_back(tickArray(t));
    }
    Settings& settings = Settings::shared();
    // Removing the stored baselines makes the first computed sample seed them from its own values.
    settings.remove(SettingKeys::BaselineTemp);
    settings.remove(SettingKeys::BaselineCpuUsage);
    auto p = makeProvider(fakes);

    p->setSocTemperature(50);
    p->updateCPU();  // records only
    EXPECT_EQ(p->baselineTemp(), 0.0);
    EXPECT_FALSE(settings.contains(SettingKeys::BaselineTemp));

    p->updateCPU();  // seeds both, stored at once
    EXPECT_DOUBLE_EQ(p->baselineTemp(), 50.0);
    EXPECT_DOUBLE_EQ(p->baselineCpuUsage(), 20.0);
    EXPECT_DOUBLE_EQ(settings.doubleValue(SettingKeys::BaselineTemp), 50.0);
    EXPECT_DOUBLE_EQ(settings.doubleValue(SettingKeys::BaselineCpuUsage), 20.0);

    p->setSocTemperature(60);
    p->updateCPU();
    // After seeding, each computed sample applies new = old * 0.999 + current * 0.001; 50 * 0.999
    // + 60 * 0.001 = 50.01, while the load stays at 20.
    EXPECT_NEAR(p->baselineTemp(), 50.01, 1e-9);
    EXPECT_NEAR(p->baselineCpuUsage(), 20.0, 1e-9);

    // Every computing sample stores both averages.
    double expected = 50.01;
    for (int i = 0; i < 5; ++i) {
        p->updateCPU();
        expected = expected * 0.999 + 60 * 0.001;
        EXPECT_NEAR(settings.doubleValue(SettingKeys::BaselineTemp), expected, 1e-9);
    }

    // Pending values reach the settings file together (forced here; read
    // through a copy: QSettings objects in one process share unsaved values).
    ASSERT_TRUE(settings.flush());
    // The flushed file is copied and read back through a separate QSettings, as the comment above
    // explains.
    const QString copy = settings.filePath() + ".copy.ini";
    ASSERT_TRUE(QFile::copy(settings.filePath(), copy));
    const QSettings onDisk(copy, QSettings::IniFormat);
    EXPECT_NEAR(onDisk.value(SettingKeys::BaselineTemp).toDouble(), expected, 1e-9);
    EXPECT_NEAR(onDisk.value(SettingKeys::BaselineCpuUsage).toDouble(), 20.0, 1e-9);
}

// Stored values replace the seed: 40 * 0.999 + 50 * 0.001 = 40.01 and 10 * 0.999 + 100 * 0.001 =
// 10.09.
TEST(SystemStatsProviderTest, BaselinesContinueFromTheStoredValues) {
    Settings::shared().setValue(SettingKeys::BaselineTemp, 40.0);
    Settings::shared().setValue(SettingKeys::BaselineCpuUsage, 10.0);
    FakeReaders fakes;
    fakes.cpu->topology = {1, 1};
    const QList<Ticks> start(2, Ticks{0, 0, 0, 0});
    fakes.cpu->queue = {tickArray(start), tickArray(advance(start, {{100, 0, 0, 0}, {100, 0, 0, 0}}))};
    auto p = makeProvider(fakes);
    p->setSocTemperature(50);
    p->updateCPU();
    p->updateCPU();
    EXPECT_NEAR(p->baselineTemp(), 40.01, 1e-9);
    EXPECT_NEAR(p->baselineCpuUsage(), 10.09, 1e-9);
}

TEST(SystemStatsProviderTest, MemoryFiguresFloorsAndSplitAlert) {
    struct Case {
        const char* name;
        double activeGB, wiredGB, compressedGB, totalGB, releasedGB, modelsGB;
        double expectApp, expectCompressed;
        bool expectAlert;
    };
    // Releasing 2 GB lowers app memory by 2 and compressed memory by 0.6, after which the floors
    // of 0.5 and 0.1 apply. Pressure is (wired + app + compressed) / total: 170 of 200 is exactly
    // 85 % and does not alert. With 48 GB the model budget is 36 GB, and 90 % of it is 32.4 GB.
    const Case cases[] = {
        {"plain", 4, 2, 1, 16, 0, 0, 4, 1, false},
        {"released amount lowers app memory", 3, 1, 1, 16, 2, 0, 1.0, 0.4, false},
        {"app memory floor", 1, 1, 0.2, 16, 2, 0, 0.5, 0.1, false},
        {"pressure exactly 85 does not alert", 160, 9.5, 0.5, 200, 0, 0, 160, 0.5, false},
        {"pressure above 85 alerts", 160, 9.75, 0.5, 200, 0, 0, 160, 0.5, true},
        {"models above 90 % of the budget alert", 4, 2, 1, 48, 0, 32.5, 4, 1, true},
        {"models at 32 GB of a 36 GB budget do not", 4, 2, 1, 48, 0, 32, 4, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeReaders fakes;
        fakes.memory->vm = VmStatistics{static_cast<quint64>(c.activeGB * GiB), static_cast<quint64>(c.wiredGB * GiB),
                                        static_cast<quint64>(c.compressedGB * GiB)};
        fakes.memory->physical = static_cast<quint64>(c.totalGB * GiB);
        // 1.5 GiB of swap, expected back as memorySwap 1.5.
        fakes.memory->swapUsed = 3 * GiB / 2;
        QList<LocalAIModel> models;
        if (c.modelsGB > 0) {
            LocalAIModel m;
            m.name = QStringLiteral("m");
            m.size = static_cast<qint64>(c.modelsGB * GiB);
            models.append(m);
        }
        // The shared model list decides aiVramUsed; an empty list means 0.
        LocalAIService::shared().setActiveModels(models);
        auto p = makeProvider(fakes);
        p->setOptimizedMemoryReleased(c.releasedGB);
        p->updateMemory();
        EXPECT_NEAR(p->memoryApp(), c.expectApp, 1e-6);
        EXPECT_NEAR(p->memoryCompressed(), c.expectCompressed, 1e-6);
        EXPECT_NEAR(p->memoryWired(), c.wiredGB, 1e-6);
        EXPECT_NEAR(p->memoryTotal(), c.totalGB, 1e-6);
        EXPECT_NEAR(p->memoryUsed(), p->memoryWired() + p->memoryApp() + p->memoryCompressed(), 1e-12);
        EXPECT_NEAR(p->memoryPressure(), p->memoryUsed() / p->memoryTotal() * 100, 1e-9);
        EXPECT_NEAR(p->aiVramTotal(), c.totalGB * 0.75, 1e-6);
        EXPECT_NEAR(p->aiVramUsed(), c.modelsGB, 1e-6);
        EXPECT_EQ(p->hostVramSplitAlert(), c.expectAlert);
        EXPECT_DOUBLE_EQ(p->memorySwap(), 1.5);
    }
}

// Each memory source fails on its own: a failed statistics read keeps app memory at 4 and used
// memory at 4 + 2 + 1 = 7 while swap still updates.
TEST(SystemStatsProviderTest, FailedMemoryReadsLeaveFiguresUnchanged) {
    FakeReaders fakes;
    fakes.memory->vm = VmStatistics{4 * GiB, 2 * GiB, 1 * GiB};
    fakes.memory->swapUsed = 1 * GiB;
    LocalAIService::shared().setActiveModels({});
    auto p = makeProvider(fakes);
    p->updateMemory();
    ASSERT_DOUBLE_EQ(p->memoryApp(), 4.0);

    // Statistics fail, swap still read.
    fakes.memory->vm.reset();
    fakes.memory->swapUsed = 2 * GiB;
    p->updateMemory();
    EXPECT_DOUBLE_EQ(p->memoryApp(), 4.0);
    EXPECT_DOUBLE_EQ(p->memoryUsed(), 7.0);
    EXPECT_DOUBLE_EQ(p->memorySwap(), 2.0);

    // Swap fails: kept.
    fakes.memory->swapUsed.reset();
    p->updateMemory();
    EXPECT_DOUBLE_EQ(p->memorySwap(), 2.0);
}

TEST(SystemStatsProviderTest, ModelMemoryOfHugeReportedSizesDoesNotWrap) {
    // Sizes come from the model server; their sum must not overflow.
    const qint64 huge = std::numeric_limits<qint64>::max() - 1;
    LocalAIService::shared().setActiveModels(
        {LocalAIModel{QStringLiteral("a"), huge}, LocalAIModel{QStringLiteral("b"), huge}});
    FakeReaders fakes;
    fakes.memory->vm = VmStatistics{4 * GiB, 2 * GiB, 1 * GiB};
    auto p = makeProvider(fakes);
    p->updateMemory();
    // Two sizes near the qint64 maximum are summed without wrapping to a negative value; the
    // tolerance is 1 GB.
    EXPECT_NEAR(p->aiVramUsed(), 2.0 * static_cast<double>(huge) / static_cast<double>(GiB), 1.0);
    EXPECT_TRUE(p->hostVramSplitAlert());
}

TEST(SystemStatsProviderTest, NetworkRatesAreBytesSinceThePreviousSample) {
    struct Step {
        std::optional<NetworkByteSums> sums;
        double expectUp, expectDown;
    };
    // up, down
    const Step steps[] = {
        {NetworkByteSums{10'000, 20'000}, 0, 0},           // first sample records only
        {NetworkByteSums{12'048, 30'240}, 2, 10},          // 2048 B up, 10240 B down
        {std::nullopt, 0, 0},                              // failed read: nothing changes
        {NetworkByteSums{5'000, 40'480}, 0, 10},           // up went backwards: 0 for this sample
        {NetworkByteSums{6'024, 40'480}, 1, 0},            // next sample is normal again
    };
    FakeReaders fakes;
    auto p = makeProvider(fakes);
    QSignalSpy last(p.get(), &SystemStatsProvider::lastNetworkStatsChanged);
    int expectedNotifications = 0;
    std::optional<NetworkByteSums> previous;
    for (const Step& s : steps) {
        fakes.network->sums = s.sums;
        const double upBefore = p->networkUpload(), downBefore = p->networkDownload();
        p->updateNetwork();
        if (!s.sums) {
            EXPECT_EQ(p->networkUpload(), upBefore);
            EXPECT_EQ(p->networkDownload(), downBefore);
            // A failed read sends no notification and keeps the stored sums.
            EXPECT_EQ(p->lastNetworkStats(), previous);
            continue;
        }
        ++expectedNotifications;
        previous = s.sums;
        EXPECT_DOUBLE_EQ(p->networkUpload(), s.expectUp);
        EXPECT_DOUBLE_EQ(p->networkDownload(), s.expectDown);
        EXPECT_EQ(p->lastNetworkStats(), s.sums);
    }
    EXPECT_EQ(last.count(), expectedNotifications);
}

// The rows with readings below the floors, including the NaN row, all end at 38, 36 and 1.5; the
// 70-degree row ends above them.
TEST(SystemStatsProviderTest, LowPowerScalingAfterTheHistoryEntry) {
    struct Case {
        double soc, gpuTemp, power, fan, throttling;
        double expectSoc, expectGpuTemp, expectPower, expectFan;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {40, 45, 4, 2000, 3, 38, 36, 1.5, 1000},
        {70, 70, 20, 0, 0, 50, 50, 5, 0},
        {nan, nan, nan, nan, 1, 38, 36, 1.5, 0},  // NaN loses to the floor
    };
    for (const Case& c : cases) {
        FakeReaders fakes;
        auto p = makeProvider(fakes);
        p->setCpuUsage(50);
        p->setEClusterUsage(30);
        p->setPClusterUsage(60);
        p->setSocTemperature(c.soc);
        p->setGpuTemperature(c.gpuTemp);
        p->setPowerDraw(c.power);
        p->setFanRPMs({c.fan});
        // Every case ends with throttling at 0, whatever was set.
        p->setThrottlingStatus(c.throttling);
        p->applyLowPowerScaling();
        EXPECT_DOUBLE_EQ(p->cpuUsage(), 20);
        EXPECT_DOUBLE_EQ(p->eClusterUsage(), 20);
        EXPECT_DOUBLE_EQ(p->pClusterUsage(), 20);
        EXPECT_NEAR(p->socTemperature(), c.expectSoc, 1e-9);
        EXPECT_NEAR(p->gpuTemperature(), c.expectGpuTemp, 1e-9);
        EXPECT_NEAR(p->powerDraw(), c.expectPower, 1e-9);
        EXPECT_EQ(p->fanRPMs(), QList<double>{c.expectFan});
        EXPECT_EQ(p->throttlingStatus(), 0.0);
    }

    // An empty fan list becomes one entry of 0.
    FakeReaders fakes;
    auto p = makeProvider(fakes);
    p->setFanRPMs({});
    p->applyLowPowerScaling();
    EXPECT_EQ(p->fanRPMs(), QList<double>{0.0});

    // The divisions are in-place edits: they notify even when the value stays 0.
    QSignalSpy cpu(p.get(), &SystemStatsProvider::cpuUsageChanged);
    QSignalSpy e(p.get(), &SystemStatsProvider::eClusterUsageChanged);
    QSignalSpy perf(p.get(), &SystemStatsProvider::pClusterUsageChanged);
    p->setCpuUsage(0);
    p->applyLowPowerScaling();
    EXPECT_EQ(cpu.count(), 1);
    EXPECT_EQ(e.count(), 1);
    EXPECT_EQ(perf.count(), 1);
}

// Low power is on: the history keeps the measured 50 %, the published load is scaled to 20, and
// the baseline is seeded from the unscaled 50.
TEST(SystemStatsProviderTest, FullSampleRecordsTheUnscaledLoadInTheHistory) {
    FakeReaders fakes;
    fakes.cpu->topology = {1, 1};
    const QList<Ticks> start(2, Ticks{0, 0, 0, 0});
    fakes.cpu->queue = {tickArray(start), tickArray(advance(start, {{50, 0, 50, 0}, {50, 0, 50, 0}}))};
    LocalAIService::shared().setActiveModels({});
    Settings::shared().remove(SettingKeys::BaselineCpuUsage);
    auto p = makeProvider(fakes);
    p->setIsLowPowerModeEnabled(true);
    p->updateStats();
    p->updateStats();
    EXPECT_DOUBLE_EQ(p->cpuHistory().last(), 50.0);
    EXPECT_DOUBLE_EQ(p->cpuUsage(), 20.0);
    EXPECT_NEAR(p->baselineCpuUsage(), 50.0, 1e-9);
}

// ScriptedRandom answers at the given position in every range it is asked for, so rows at 0.0 and
// 1.0 give the range ends. With a model and normal power, ANE use runs 35 to 75, its power 2.1 to
// 4.8 and GPU use 25 to 65; low power narrows these to 15 to 35, 0.7 to 1.6 and 10 to 25.
TEST(SystemStatsProviderTest, DrawnFiguresFollowModelsAndLowPower) {
    struct Case {
        bool modelLoaded, lowPower;
        double position;  // where in each range the scripted source answers
        double expectAne, expectPower, expectGpu;
    };
    const Case cases[] = {
        {false, false, 0.0, 0.0, 0.02, 0.5},
        {false, true, 1.0, 0.5, 0.02, 2.5},
        {true, false, 0.0, 35, 2.1, 25},
        {true, false, 1.0, 75, 4.8, 65},
        {true, true, 0.0, 15, 0.7, 10},
        {true, true, 1.0, 35, 1.6, 25},
    };
    for (const Case& c : cases) {
        auto* random = new vigil::test::ScriptedRandom(c.position);
        // The unique_ptr passes ownership to the shared slot; the raw pointer is not used
        // afterwards.
        RandomSource::setShared(std::unique_ptr<RandomSource>(random));
        QList<LocalAIModel> models;
        if (c.modelLoaded) models.append(LocalAIModel{QStringLiteral("llama3:8b"), 4 * static_cast<qint64>(GiB)});
        LocalAIService::shared().setActiveModels(models);
        FakeReaders fakes;
        auto p = makeProvider(fakes);
        p->setIsLowPowerModeEnabled(c.lowPower);
        p->updateDrawnFigures();
        EXPECT_NEAR(p->aneUsage(), c.expectAne, 1e-9);
        EXPECT_NEAR(p->anePowerDraw(), c.expectPower, 1e-9);
        EXPECT_NEAR(p->gpuUsage(), c.expectGpu, 1e-9);
    }
    // Clears the scripted source so later tests do not receive its fixed answers.
    RandomSource::setShared(nullptr);
}

TEST(SystemStatsProviderTest, GraphicsCoreFigureIsTwicePerCore) {
    struct Case {
        std::optional<int> e, p;
        int expect;
    };
    // GPU cores are twice the efficiency plus performance cores: (4 + 6) * 2 = 20, and unreadable
    // levels fall back to (4 + 4) * 2 = 16.
    for (const Case& c : {Case{std::nullopt, std::nullopt, 16}, Case{4, 6, 20}, Case{8, 16, 48}}) {
        FakeReaders fakes;
        fakes.cpu->topology = {c.e, c.p};
        auto p = makeProvider(fakes);
        p->updateGpuCoreCount();
        EXPECT_EQ(p->gpuCoreCount(), c.expect);
    }
}

TEST(SystemStatsProviderTest, NotifiesOnlyOnChangeExceptRecordListsAndNaN) {
    FakeReaders fakes;
    auto p = makeProvider(fakes);
    QSignalSpy cpu(p.get(), &SystemStatsProvider::cpuUsageChanged);
    QSignalSpy ip(p.get(), &SystemStatsProvider::localIPChanged);
    QSignalSpy fans(p.get(), &SystemStatsProvider::fanRPMsChanged);
    QSignalSpy connections(p.get(), &SystemStatsProvider::activeConnectionsChanged);

    p->setCpuUsage(12.5);
    p->setCpuUsage(12.5);
    EXPECT_EQ(cpu.count(), 1);
    p->setCpuUsage(std::nan(""));
    p->setCpuUsage(std::nan(""));
    // NaN never equals itself, so each NaN assignment counts as a change.
    EXPECT_EQ(cpu.count(), 3);

    p->setLocalIP(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ip.count(), 0);
    p->setFanRPMs({0.0});
    // The fan list is compared by value against its initial {0.0}.
    EXPECT_EQ(fans.count(), 0);
    p->setFanRPMs({1200.0});
    EXPECT_EQ(fans.count(), 1);

    const QList<ActiveConnection> list = {{QStringLiteral("1.2.3.4:443"), QStringLiteral("ESTABLISHED"),
                                           QStringLiteral("curl"), QStringLiteral("42")}};
    p->setActiveConnections(list);
    p->setActiveConnections(list);
    // The connection list notifies on every set, even with identical contents.
    EXPECT_EQ(connections.count(), 2);
}

// Ratio is cpu usage divided by power, with power at or below zero counted as 1 W: 30 / 1 = 30,
// then 30 / 2 = 15. Three signals across three setter calls show that setting power to -2 also
// notifies although the ratio stays 30.
TEST(SystemStatsProviderTest, EfficiencyRatioCountsNoPowerAsOneWatt) {
    FakeReaders fakes;
    auto p = makeProvider(fakes);
    QSignalSpy ratio(p.get(), &SystemStatsProvider::efficiencyRatioChanged);
    p->setCpuUsage(30);
    EXPECT_DOUBLE_EQ(p->efficiencyRatio(), 30);
    EXPECT_EQ(ratio.count(), 1);
    p->setPowerDraw(-2);
    EXPECT_DOUBLE_EQ(p->efficiencyRatio(), 30);
    p->setPowerDraw(2);
    EXPECT_DOUBLE_EQ(p->efficiencyRatio(), 15);
    EXPECT_EQ(ratio.count(), 3);
    // The ratio is also readable as a Qt property.
    EXPECT_DOUBLE_EQ(p->property("efficiencyRatio").toDouble(), 15);
}

TEST(SystemStatsProviderTest, FirstTimedSampleComesOnePeriodAfterCreation) {
    FakeReaders fakes;
    fakes.cpu->topology = {1, 1};
    // Gives the CPU fake counters to answer the timed sample with.
    fakes.cpu->last = tickArray(QList<Ticks>(2, Ticks{0, 0, 0, 0}));
    QElapsedTimer clock;
    clock.start();
    SystemStatsProvider p(fakes.readers(), /*startPolling=*/true);
    ASSERT_NE(p.timer(), nullptr);
    EXPECT_EQ(p.timer()->interval(), 1000);
    // Construction with polling starts the 1000 ms timer but reads nothing yet.
    EXPECT_EQ(fakes.cpu->calls, 0);
    ASSERT_TRUE(vigil::test::waitUntil([&] { return fakes.cpu->calls >= 1; }, 5000));
    // The 900 ms lower bound leaves room for timer jitter.
    EXPECT_GE(clock.elapsed(), 900);
}

TEST(SystemStatsProviderTest, HardwareRecordTables) {
    struct Case {
        QString identifier, brand;
        QString expectModel, expectProcessor, expectEngine, expectBandwidth;
    };
    const QString pro = QStringLiteral("16-Core Apple Neural Engine (Up to 15.8 TOPS)");
    // The identifier decides the model name: recognised prefixes get a display name, others are
    // shown as given (Macmini9,1 is not matched, MacMini9,1 is), and empty gives Mac. The trimmed
    // brand decides processor, engine and bandwidth; non-Apple brands and an empty brand get the
    // Intel texts.
    const Case cases[] = {
        {"MacBookPro18,3", "Apple M1 Pro", "MacBook Pro", "Apple M1 Pro", pro, "200 GB/s"},
        {"Mac14,2", "Apple M2 Ultra", "Mac14,2", "Apple M2 Ultra", "32-Core Apple Neural Engine (Up to 31.6 TOPS)",
         "100 GB/s"},
        {"Macmini9,1", "  Apple M3 Max\n", "Macmini9,1", "Apple M3 Max", pro, "300 - 400 GB/s"},
        {"MacMini9,1", "Apple M4", "Mac mini", "Apple M4", "16-Core Apple Neural Engine", "150 GB/s"},
        {"MacStudio1,1", "Apple M4 Pro", "Mac Studio", "Apple M4 Pro", pro, "273 GB/s"},
        {"Standard PC (Q35 + ICH9, 2009)", "Intel(R) Xeon(R) CPU @ 2.20GHz", "Standard PC (Q35 + ICH9, 2009)",
         "Intel(R) Xeon(R) CPU @ 2.20GHz", "Intel CPU (No Apple Neural Engine)", "Dual-Channel System RAM"},
        {"", "", "Mac", "Apple Silicon", "Intel CPU (No Apple Neural Engine)", "Dual-Channel System RAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        FakeReaders fakes;
        fakes.hardware->identifier = c.identifier;
        fakes.hardware->brand = c.brand;
        fakes.hardware->processors = 12;
        fakes.hardware->physical = 48 * GiB;
        fakes.cpu->topology = {4, 8};
        auto p = makeProvider(fakes);
        p->updateGpuCoreCount();
        const MachineHardwareInfo info = p->getHardwareInfo();
        EXPECT_EQ(info.modelName, c.expectModel);
        EXPECT_EQ(info.modelIdentifier, c.identifier);
        EXPECT_EQ(info.processor, c.expectProcessor);
        EXPECT_EQ(info.neuralEngine, c.expectEngine);
        EXPECT_EQ(info.memoryBandwidth, c.expectBandwidth);
        EXPECT_EQ(info.cpuCores, 12);
        EXPECT_EQ(info.efficiencyCores, 4);
        EXPECT_EQ(info.performanceCores, 8);
        // 24 GPU cores is (4 + 8) * 2.
        EXPECT_EQ(info.gpuCores, 24);
        EXPECT_DOUBLE_EQ(info.physicalMemoryGB, 48.0);
        EXPECT_EQ(info.osVersion, fakes.hardware->os);
        EXPECT_TRUE(info.serialNumber.startsWith(QStringLiteral("VGL-")));
        EXPECT_TRUE(info.serialNumber.endsWith(QStringLiteral("-SYS")));
        EXPECT_EQ(p->getHardwareInfo().serialNumber, info.serialNumber) << "stable within one run";
    }
}

// The hardware record puts 4 in place of an efficiency count of 0, while eCoreCount itself stays
// 0.
TEST(SystemStatsProviderTest, HardwareRecordCoreFloorAndSerialMagnitude) {
    FakeReaders fakes;
    fakes.cpu->topology = {std::nullopt, 6};  // efficiency count reads 0
    auto p = makeProvider(fakes);
    const MachineHardwareInfo info = p->getHardwareInfo();
    EXPECT_EQ(info.efficiencyCores, 4);
    EXPECT_EQ(info.performanceCores, 6);

    struct Case {
        qint64 hash;
        const char* expect;
    };
    // The serial uses the first eight digits of the hash's magnitude, or all of them when fewer:
    // the minimum gives 92233720 without overflow, -1234567890123 gives 12345678 and 42 stays 42.
    const Case cases[] = {
        {std::numeric_limits<qint64>::min(), "VGL-92233720-SYS"},
        {-1234567890123LL, "VGL-12345678-SYS"},
        {std::numeric_limits<qint64>::max(), "VGL-92233720-SYS"},
        {42, "VGL-42-SYS"},
        {0, "VGL-0-SYS"},
    };
    for (const Case& c : cases) EXPECT_EQ(pseudoSerialFromHash(c.hash), QString::fromLatin1(c.expect));
}
