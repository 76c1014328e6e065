// The sensor, battery, disk, address, connection and alert samplers and the
// operations of the telemetry provider, on fake platform layers.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "platform/file_system_sizes.h"
#include "platform/thermal_sensors.h"
#include "platform/tool_paths.h"
#include "platform/user_notifications.h"
#include "services/DiskReadings.h"
#include "services/LocalAIService.h"
#include "services/SystemStatsProvider.h"
#include "support/fake_command_runner.h"
#include "support/fake_power_sources.h"
#include "support/fake_signal_sender.h"
#include "support/recording_notifier.h"
#include "support/test_env.h"

using namespace vigil;
using vigil::test::FakeCommandRunner;
using vigil::test::FakePowerSources;
using vigil::test::FakeSignalSender;
using vigil::test::RecordingNotifier;

namespace {

// Reads a captured lsof listing from the fixture tree; a missing or unreadable file yields an
// empty array.
QByteArray lsofFixture(const char* name) {
    QFile f(test::fixturePath(QStringLiteral("/lsof/")) + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets fresh fake command, power and signal layers, a recording notifier and thermal
// readings from the laptop sysfs fixture, then a provider built over them.
class SamplersTest : public ::testing::Test {
protected:
    void SetUp() override {
        runner = FakeCommandRunner::install();
        power = FakePowerSources::install();
        sender = FakeSignalSender::install();
        notifier = std::make_shared<RecordingNotifier>();
        UserNotifier::setShared(notifier);
        ThermalServiceSource::setShared(std::make_shared<SysfsThermalSource>(test::fixturePath(QStringLiteral("/sys/laptop"))));
        // Resolved through the same ToolPaths the provider uses, so the fake can match calls by
        // exact path.
        lsof = ToolPaths::shared().path(Tools::Lsof);
        stats = std::make_unique<SystemStatsProvider>(SystemReaders::linuxDefaults(), false);
    }
    void TearDown() override {
        // The provider is destroyed first, so it never outlives the shared layers cleared below.
        stats.reset();
        ThermalServiceSource::setShared(nullptr);
        UserNotifier::setShared(nullptr);
        SignalSender::setShared(nullptr);
        PowerSources::setShared(nullptr);
    }
    void answerLsof(const QByteArray& out) {
        // Any call whose program equals the resolved lsof path succeeds, with out as its standard
        // output.
        runner->respond([this](const QString& p, const QStringList&) { return p == lsof; },
                        [out](const CommandRequest&) {
                            CommandResult r = FakeCommandRunner::result(QString());
                            r.standardOutput = out;
                            return r;
                        });
    }

    std::shared_ptr<FakeCommandRunner> runner;
    std::shared_ptr<FakePowerSources> power;
    std::shared_ptr<FakeSignalSender> sender;
    std::shared_ptr<RecordingNotifier> notifier;
    QString lsof;
    std::unique_ptr<SystemStatsProvider> stats;
};

}  // namespace

TEST_F(SamplersTest, SensorsComeFromTheSensorReader) {
    ASSERT_NE(stats->hidMonitor(), nullptr);
    stats->updateSensors();
    EXPECT_EQ(stats->socTemperature(), 52.0);
    EXPECT_EQ(stats->gpuTemperature(), 52.0);
    EXPECT_EQ(stats->ssdTemperature(), 38.85);  // the NVMe drive's own sensor
    EXPECT_EQ(stats->throttlingStatus(), 0.0);
    // Without forced cooling the single fan reads 0.
    EXPECT_EQ(stats->fanRPMs(), QList<double>{0.0});

    QSignalSpy fan(stats.get(), &SystemStatsProvider::fanRPMsChanged);
    // Forcing turbo cooling puts the one fan within 6750 to 6850 rpm and emits fanRPMsChanged
    // exactly once.
    stats->setForceTurboCooling(true);
    stats->updateSensors();
    ASSERT_EQ(stats->fanRPMs().size(), 1);
    EXPECT_GE(stats->fanRPMs()[0], 6750.0);
    EXPECT_LE(stats->fanRPMs()[0], 6850.0);
    EXPECT_EQ(fan.count(), 1);
    EXPECT_TRUE(runner->callsTo(ToolPaths::shared().path(Tools::Ps)).empty());  // demo mode: no process list
}

TEST_F(SamplersTest, NoSensorsAtAllKeepTheSocFigureAndEstimateTheRest) {
    // An empty thermal directory: the SoC figure stays 0, the GPU lands within 2 of zero and the
    // SSD between 34 and 38.
    QTemporaryDir sys;
    QDir(sys.path()).mkpath("class/thermal");
    ThermalServiceSource::setShared(std::make_shared<SysfsThermalSource>(sys.path()));
    SystemStatsProvider bare(SystemReaders::linuxDefaults(), false);
    // Captured to prove that finding no sensor prints no failure message.
    testing::internal::CaptureStdout();
    bare.updateSensors();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // an empty list is no failure
    EXPECT_EQ(bare.socTemperature(), 0.0);
    EXPECT_GE(bare.gpuTemperature(), -2.0);
    EXPECT_LE(bare.gpuTemperature(), 2.0);
    EXPECT_GE(bare.ssdTemperature(), 34.0);
    EXPECT_LE(bare.ssdTemperature(), 38.0);
    EXPECT_EQ(bare.fanRPMs(), QList<double>{0.0});
}

TEST_F(SamplersTest, BuildTurboWithACompilerOutsideDemoModeRaisesTheFan) {
    // Outside demo mode with build turbo on, each update runs ps once, and a compiler in its
    // COMMAND column, here cc1, raises the fan as forced cooling does.
    LocalAIService::shared().setDemoMode(false);
    LocalAIService::shared().setBuildTurboEnabled(true);
    runner->respond(ToolPaths::shared().path(Tools::Ps), QStringLiteral("COMMAND\nbash\n/usr/lib/gcc/cc1\n"));
    stats->updateSensors();
    EXPECT_GE(stats->fanRPMs().value(0), 6750.0);
    EXPECT_EQ(runner->callsTo(ToolPaths::shared().path(Tools::Ps)).size(), 1u);
}

TEST_F(SamplersTest, BatteryReadingOrUnchanged) {
    // An empty source list leaves the percentage at 0 and the machine counted as plugged in.
    power->setSources(QList<PowerSourceDescription>{});
    stats->updateBattery();
    EXPECT_EQ(stats->batteryPercentage(), 0);
    EXPECT_FALSE(stats->isUnplugged());

    auto battery = FakePowerSources::battery(87, false, true);
    battery.insert(PowerSourceKeys::Voltage, 12500);
    battery.insert(PowerSourceKeys::Current, -1500);
    battery.insert(PowerSourceKeys::TimeToEmpty, 95);
    power->setSources(QList<PowerSourceDescription>{battery});
    stats->updateBattery();
    EXPECT_EQ(stats->batteryPercentage(), 87);
    EXPECT_FALSE(stats->batteryIsCharging());
    EXPECT_EQ(stats->batteryTimeToEmpty(), 95);
    // 12500 × 1500 / 1,000,000 = 18.75, so the draw is voltage times current, scaled down by a
    // million, with the discharging minus sign dropped.
    EXPECT_DOUBLE_EQ(stats->powerDraw(), 18.75);
    EXPECT_TRUE(stats->isUnplugged());

    power->setSources(std::nullopt);  // the battery went away: the figures stay
    stats->updateBattery();
    EXPECT_EQ(stats->batteryPercentage(), 87);
}

TEST_F(SamplersTest, DiskAndModelCache) {
    stats->updateDisk();
    // With no cache folder the cache size reads 34.2, and the read and write rates fall in small
    // bounded ranges.
    EXPECT_GT(stats->diskTotal(), 0.0);
    EXPECT_GE(stats->diskUsed(), 5.0);
    EXPECT_EQ(stats->huggingFaceCacheSizeInGB(), 34.2);
    EXPECT_GE(stats->diskRead(), 0.1);
    EXPECT_LE(stats->diskRead(), 5.0);
    EXPECT_GE(stats->diskWrite(), 0.1);
    EXPECT_LE(stats->diskWrite(), 2.0);

    const QString hub = huggingFaceCacheFolder(vigil::test::temporaryHome());
    QDir().mkpath(hub + "/models--t/blobs");
    QFile blob(hub + "/models--t/blobs/b");
    ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
    // 1 << 30 bytes reads back as exactly 1.0, so the cache size counts gigabytes of 2^30 bytes.
    ASSERT_TRUE(blob.resize(1LL << 30));
    blob.close();
    stats->updateHuggingFaceCacheSize();
    EXPECT_DOUBLE_EQ(stats->huggingFaceCacheSizeInGB(), 1.0);

    // Purge, junk cleaning and the memory action run side by side.
    stats->purgeHuggingFaceCache();
    stats->cleanJunkFiles(500);
    stats->optimizeMemory();
    EXPECT_TRUE(QFile::exists(hub + "/models--t/blobs/b"));  // nothing before the delay
    // The actions finish after a delay, so the test polls for up to six seconds; 501 is the 500
    // from junk cleaning plus the purged 1.0 GB blob.
    ASSERT_TRUE(vigil::test::waitUntil([&] { return stats->cleanedJunkTotal() >= 501.0; }, 6000));
    EXPECT_DOUBLE_EQ(stats->cleanedJunkTotal(), 501.0);
    // Purging removes the model folders but keeps the hub folder itself.
    EXPECT_FALSE(QFile::exists(hub + "/models--t"));
    EXPECT_TRUE(QFileInfo(hub).isDir());
    EXPECT_EQ(stats->huggingFaceCacheSizeInGB(), 34.2);  // empty again: the placeholder
    // Used space lands on 5.0, the lower bound the next test also relies on.
    EXPECT_DOUBLE_EQ(stats->diskUsed(), 5.0);
    // The memory action books a released amount between 1.5 and 3.2.
    EXPECT_GE(stats->optimizedMemoryReleased(), 1.5);
    EXPECT_LE(stats->optimizedMemoryReleased(), 3.2);
}

TEST_F(SamplersTest, PurgesWithoutACacheFolderBookThePlaceholder) {
    const QString hub = huggingFaceCacheFolder(vigil::test::temporaryHome());
    ASSERT_FALSE(existsNoFollow(hub));
    stats->updateDisk();
    ASSERT_EQ(stats->huggingFaceCacheSizeInGB(), 34.2);
    const double usedBefore = stats->diskUsed();

    // Each purge without a folder books the 34.2 placeholder, so two purges make 68.4, and nothing
    // is created on disk.
    stats->purgeHuggingFaceCache();
    stats->purgeHuggingFaceCache();
    ASSERT_TRUE(vigil::test::waitUntil([&] { return stats->cleanedJunkTotal() > 60.0; }, 6000));
    EXPECT_DOUBLE_EQ(stats->cleanedJunkTotal(), 68.4);  // the placeholder, booked twice
    EXPECT_FALSE(existsNoFollow(hub));                  // nothing was there, nothing is made
    EXPECT_EQ(stats->huggingFaceCacheSizeInGB(), 34.2);
    // Other writers may move the volume a little meanwhile.
    EXPECT_LE(stats->diskUsed(), std::max(usedBefore - 68.4 + 2.0, 5.0));
    EXPECT_GE(stats->diskUsed(), 5.0);
}

TEST_F(SamplersTest, ConnectionsFromTheToolOrThePlaceholder) {
    QSignalSpy changed(stats.get(), &SystemStatsProvider::activeConnectionsChanged);
    answerLsof(lsofFixture("established.txt"));
    stats->updateConnections();
    ASSERT_EQ(stats->activeConnections().size(), 3);
    EXPECT_EQ(stats->activeConnections()[0].processName, "firefox-e");
    stats->updateConnections();
    EXPECT_EQ(changed.count(), 2);  // a list of records notifies on every assignment
    const auto calls = runner->callsTo(lsof);
    ASSERT_FALSE(calls.empty());
    // lsof is asked for established TCP connections with numeric hosts and ports.
    EXPECT_EQ(calls[0].arguments, (QStringList{"-iTCP", "-nP", "-sTCP:ESTABLISHED"}));

    // A start failure prints the error after "Failed to run lsof:" and keeps the last list.
    runner->failToStart(lsof);
    testing::internal::CaptureStdout();
    stats->updateConnections();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to run lsof: No such file or directory\n");
    EXPECT_EQ(stats->activeConnections().size(), 3);  // the previous list stays

    runner->respond([this](const QString& p, const QStringList&) { return p == lsof; },
                    [](const CommandRequest&) {
                        // Even a parseable row is discarded once the run is marked timed out.
                        CommandResult r = FakeCommandRunner::result("H\na 1 u f t d s n 10.0.0.1:1->10.0.0.2:2\n");
                        r.timedOut = true;
                        r.errorString = QStringLiteral("timed out after 5000 ms");
                        return r;
                    });
    testing::internal::CaptureStdout();
    stats->updateConnections();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to run lsof: timed out after 5000 ms\n");
    EXPECT_EQ(stats->activeConnections().size(), 3);  // a cut-off table is not used

    // A header with no rows yields a single IDLE placeholder record, not an empty list.
    answerLsof("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n");
    stats->updateConnections();
    ASSERT_EQ(stats->activeConnections().size(), 1);
    EXPECT_EQ(stats->activeConnections()[0],
              (ActiveConnection{"No external connections", "IDLE", "System", "0"}));
}

TEST_F(SamplersTest, KillingAConnectionsProcess) {
    answerLsof(lsofFixture("established.txt"));
    // A valid pid gets SIGKILL through the signal layer, and the list is refreshed by one lsof
    // run.
    stats->killConnectionProcess("4242");
    ASSERT_EQ(sender->sent().size(), 1u);
    EXPECT_EQ(sender->sent()[0].pid, 4242);
    EXPECT_EQ(sender->sent()[0].signal, SIGKILL);
    EXPECT_EQ(runner->callsTo(lsof).size(), 1u);  // relisted at once

    // Non-numeric, empty, zero, negative, pid 1 and the test's own pid are each refused, with no
    // signal and no relisting.
    const QString refused[] = {"abc", "", "0", "-5", "1", QString::number(::getpid())};
    for (const QString& pid : refused) stats->killConnectionProcess(pid);
    EXPECT_EQ(sender->sent().size(), 1u);
    EXPECT_EQ(runner->callsTo(lsof).size(), 1u);
}

TEST_F(SamplersTest, AlertAndExport) {
    // 90% raises no alert; 93.7% posts one on every check, five for five, with the figure cut to
    // 93 in the body.
    stats->setCpuUsage(90.0);
    stats->checkCPUAlerts();
    EXPECT_TRUE(notifier->posted.empty());
    stats->setCpuUsage(93.7);
    for (int i = 0; i < 5; ++i) stats->checkCPUAlerts();
    ASSERT_EQ(notifier->posted.size(), 5u);
    for (const test::PostedNotification& p : notifier->posted) {
        EXPECT_EQ(p.identifier, "HighCPU");
        EXPECT_EQ(p.body, "System CPU usage is at 93%. Consider checking intensive processes.");
    }

    const auto path = stats->exportHistoryToCSV();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith("Vigilometer_History_"));
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Splitting the exported file on newlines gives 62 pieces, the column header first.
    ASSERT_EQ(lines.size(), 62);
    EXPECT_EQ(lines[0], "Timestamp,CPUUsage%");
    // The first row's timestamp ends in a +0000 offset and its CPU figure is 0.0.
    EXPECT_TRUE(lines[1].endsWith(" +0000,0.0"));
}

TEST_F(SamplersTest, AddressesLocalAndPublic) {
    stats->updateIPs();
    EXPECT_FALSE(stats->localIP().isEmpty());
    EXPECT_EQ(stats->publicIP(), "Checking...");  // no service set in tests

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // The local server answers any request with a fixed HTTP reply whose 12-byte body is the
    // address plus a newline, then closes.
    QObject::connect(&server, &QTcpServer::newConnection, [&server]() {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s]() {
            s->readAll();
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n203.0.113.7\n");
            s->disconnectFromHost();
        });
    });
    // The provider takes the public-address URL from this variable, here the local server on its
    // system-chosen port.
    qputenv("VIGILOMETER_PUBLIC_IP_URL", QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()).toUtf8());
    stats->updateIPs();
    EXPECT_TRUE(vigil::test::waitUntil([&] { return stats->publicIP() != "Checking..."; }, 5000));
    // The body is stored as received, trailing newline included.
    EXPECT_EQ(stats->publicIP(), "203.0.113.7\n");
    // Cleared so later tests run with no service again.
    qputenv("VIGILOMETER_PUBLIC_IP_URL", "");
}
