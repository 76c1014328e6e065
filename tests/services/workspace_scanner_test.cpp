/*
 * Exercises WorkspaceScanner's listing of vector-database containers and listening ports, and its
 * kill, stop and pause actions. It runs them over a fake command runner, a fake or scripted
 * container engine and a manual clock. Container listing asks the engine over its socket first,
 * and runs the docker tool only when the engine reports the socket unusable; the tool's answer is
 * then reused for ten seconds. A tool that times out is paused for kHungToolPauseMs before the
 * next try, and that pause is shared state the tests clear with resetHungToolPauses, along with
 * the shared engine and clock. One test runs the real lsof against a listener of its own.
 */
#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "platform/command_runner.h"
#include "platform/tool_paths.h"
#include "services/WorkspaceScanner.h"
#include "platform/container_engine.h"
#include "support/fake_command_runner.h"
#include "support/fake_container_engine.h"

using vigil::ToolPaths;
using vigil::WorkspaceScanner;
using vigil::ContainerEngineReply;
using vigil::test::FakeCommandRunner;
using vigil::test::FakeContainerEngine;
using vigil::test::ScriptedContainerEngine;
namespace Tools = vigil::Tools;

namespace {

const QString kDocker = QStringLiteral("/usr/bin/docker");
const QString kKill = QStringLiteral("/usr/bin/kill");
const QString kLsof = QStringLiteral("/usr/bin/lsof");

// Points $DOCKER_HOST at a fake engine for the life of the object.
class EngineOnSocket {
public:
    // Saves the existing DOCKER_HOST so the destructor restores it even when start fails.
    EngineOnSocket() : m_saved(qgetenv("DOCKER_HOST")) {}
    ~EngineOnSocket() { qputenv("DOCKER_HOST", m_saved); }
    // Only a started engine replaces DOCKER_HOST; on failure the variable keeps its old value.
    bool start() {
        if (!engine.start()) return false;
        qputenv("DOCKER_HOST", engine.dockerHost());
        return true;
    }
    FakeContainerEngine engine;

private:
    QByteArray m_saved;
};

TEST(WorkspaceScannerTools, ContainerListComesFromTheEngineAndKeepsVectorDatabases) {
    auto fake = FakeCommandRunner::install();
    EngineOnSocket on;
    ASSERT_TRUE(on.start());
    // The names carry the engine's leading slash, which the listed names no longer have.
    on.engine.setContainersJson("[" + FakeContainerEngine::container("a1", {"/my-chroma"}) + "," +
                                FakeContainerEngine::container("b2", {"/postgres"}) + "," +
                                FakeContainerEngine::container("c3", {"/qdrant-chroma"}) + "," +
                                FakeContainerEngine::container("d4", {"/weaviate"}) + "," +
                                FakeContainerEngine::container("e5", {"/Chroma"}) + "]");
    // One engine request and no process; the kept three show a case-sensitive match, since
    // "/Chroma" drops out along with "/postgres".
    const auto dbs = WorkspaceScanner::listVectorDatabases();
    EXPECT_EQ(on.engine.requestCount(), 1);
    EXPECT_EQ(fake->callCount(), 0) << "no process is started when the engine answers";
    ASSERT_EQ(dbs.size(), 3);
    const struct {
        const char* name;
        qint64 port;
        const char* id;
    } expected[] = {{"my-chroma", 8000, "a1"}, {"qdrant-chroma", 8000, "c3"}, {"weaviate", 8080, "d4"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dbs[i].name, expected[i].name);
        EXPECT_EQ(dbs[i].port, expected[i].port);
        EXPECT_EQ(dbs[i].containerId, expected[i].id);
        // All three entries report 128 MB and Running.
        EXPECT_EQ(dbs[i].memoryUsage, "128 MB");
        EXPECT_EQ(dbs[i].status, "Running");
    }

    // An engine that refuses the request, or answers with something else, lists nothing.
    for (const QByteArray& raw : {QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\n[]"),
                                  QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nnot json!")}) {
        // A 403 or a non-JSON body lists nothing, and the scanner does not fall back to the tool.
        on.engine.setRawReply(raw);
        EXPECT_TRUE(WorkspaceScanner::listVectorDatabases().isEmpty()) << raw.toStdString();
    }
    EXPECT_EQ(fake->callCount(), 0);
}

TEST(WorkspaceScannerTools, WithoutAnEngineNoProcessIsStarted) {
    auto fake = FakeCommandRunner::install();
    fake->respond(kDocker, "a1|my-chroma|x\n");
    // The test main's $DOCKER_HOST names a socket nobody made.
    for (int cycle = 0; cycle < 3; ++cycle) EXPECT_TRUE(WorkspaceScanner::listVectorDatabases().isEmpty());
    // Nobody listening on a socket that is there.
    EngineOnSocket on;
    ASSERT_TRUE(on.start());
    // Appending .gone names a path beside the live socket where nothing listens.
    const QByteArray stale = "unix://" + QFile::encodeName(on.engine.socketPath()) + ".gone";
    qputenv("DOCKER_HOST", stale);
    EXPECT_TRUE(WorkspaceScanner::listVectorDatabases().isEmpty());
    EXPECT_EQ(fake->callCount(), 0);
}

TEST(WorkspaceScannerTools, AnUnusableSocketFallsBackToTheToolAtMostEveryTenSeconds) {
    auto fake = FakeCommandRunner::install();
    fake->respond(kDocker, "a1|my-chroma|x\n");
    ContainerEngineReply refused;
    // An Unusable reply is what lets the scanner fall back to docker ps.
    refused.outcome = ContainerEngineReply::Outcome::Unusable;
    auto engine = std::make_shared<ScriptedContainerEngine>(refused);
    vigil::ContainerEngine::setShared(engine);
    auto clock = std::make_unique<vigil::ManualClock>();
    vigil::ManualClock* time = clock.get();
    vigil::Clock::setShared(std::move(clock));

    const auto names = [] {
        QStringList out;
        for (const auto& db : WorkspaceScanner::listVectorDatabases()) out << db.name;
        return out;
    };
    EXPECT_EQ(names(), QStringList{"my-chroma"});
    ASSERT_EQ(fake->callsTo(kDocker).size(), 1u);
    // The format gives one ID|name|ports row per container, the same shape the fake answers with.
    EXPECT_EQ(fake->callsTo(kDocker)[0].arguments, (QStringList{"ps", "--format", "{{.ID}}|{{.Names}}|{{.Ports}}"}));
    EXPECT_EQ(fake->callsTo(kDocker)[0].request.timeoutMs, WorkspaceScanner::kContainerListTimeoutMs);
    // Within ten seconds the scan shows what the tool listed last.
    fake->respond(kDocker, "b2|qdrant|y\n");
    // 4 × 2000 + 1999 = 9999 ms stays inside the ten-second window, so the cached list returns;
    // one more millisecond reaches 10000 and the tool runs again.
    for (int ms : {2000, 2000, 2000, 2000, 1999}) {
        time->advanceMs(ms);
        EXPECT_EQ(names(), QStringList{"my-chroma"});
    }
    EXPECT_EQ(fake->callsTo(kDocker).size(), 1u);
    time->advanceMs(1);
    EXPECT_EQ(names(), QStringList{"qdrant"});
    EXPECT_EQ(fake->callsTo(kDocker).size(), 2u);
    // The engine is asked on every scan, 7 in all: the first, the five cached ones and the last.
    EXPECT_EQ(engine->calls(), 7);

    // Pauses, engine and clock are shared across tests, so they are reset here.
    WorkspaceScanner::resetHungToolPauses();
    vigil::ContainerEngine::setShared(nullptr);
    vigil::Clock::setShared(nullptr);
}

TEST(WorkspaceScannerTools, ToolsThatCannotRunOrHangPrintNothing) {
    auto fake = FakeCommandRunner::install();
    // Tools that cannot start leave both lists empty.
    fake->failToStart(kDocker);
    fake->failToStart(kLsof);
    EXPECT_TRUE(WorkspaceScanner::listVectorDatabases().isEmpty());
    EXPECT_TRUE(WorkspaceScanner::listListeningPorts().isEmpty());

    // The container tool runs only where the engine's socket may not be used.
    ContainerEngineReply refused;
    refused.outcome = ContainerEngineReply::Outcome::Unusable;
    vigil::ContainerEngine::setShared(std::make_shared<ScriptedContainerEngine>(refused));
    auto hung = FakeCommandRunner::install();
    // Every program answers with timedOut set, so neither the container row nor the lsof row is
    // used.
    hung->respond([](const QString&, const QStringList&) { return true; },
                  [](const vigil::CommandRequest&) {
                      auto r = FakeCommandRunner::result("a1|chroma|x\nlsof 12 u 3u IPv4 0 0t0 TCP *:80 (LISTEN)\n");
                      r.timedOut = true;  // partial output of a killed tool is not trusted
                      return r;
                  });
    auto clock = std::make_unique<vigil::ManualClock>();
    vigil::ManualClock* time = clock.get();
    vigil::Clock::setShared(std::move(clock));
    EXPECT_TRUE(WorkspaceScanner::listVectorDatabases().isEmpty());
    EXPECT_TRUE(WorkspaceScanner::listListeningPorts().isEmpty());
    ASSERT_EQ(hung->callCount(), 2);
    // Each call carries a positive timeout, which is what lets a hung tool be cut off.
    for (const auto& c : hung->calls()) EXPECT_GT(c.request.timeoutMs, 0) << c.program.toStdString();

    // A tool that hung is left alone for a while, then tried again.
    time->advanceMs(WorkspaceScanner::kHungToolPauseMs - 1);
    // One millisecond short of the pause neither tool runs; at the full pause both run again,
    // taking the count from 2 to 4.
    EXPECT_TRUE(WorkspaceScanner::listVectorDatabases().isEmpty());
    EXPECT_TRUE(WorkspaceScanner::listListeningPorts().isEmpty());
    EXPECT_EQ(hung->callCount(), 2);
    time->advanceMs(1);
    WorkspaceScanner::listVectorDatabases();
    WorkspaceScanner::listListeningPorts();
    EXPECT_EQ(hung->callCount(), 4);
    WorkspaceScanner::resetHungToolPauses();
    vigil::ContainerEngine::setShared(nullptr);
    vigil::Clock::setShared(nullptr);
}

TEST(WorkspaceScannerTools, ActionsPassOnlyCheckedTargetsAsArguments) {
    auto fake = FakeCommandRunner::install();
    const qint32 self = static_cast<qint32>(QCoreApplication::applicationPid());
    // -1, 0, 1 and the test's own pid are refused whether or not the call waits.
    for (qint32 pid : {-1, 0, 1, self}) {
        EXPECT_EQ(WorkspaceScanner::killProcess(pid, true), WorkspaceScanner::Outcome::Refused) << pid;
        EXPECT_EQ(WorkspaceScanner::killProcess(pid, false), WorkspaceScanner::Outcome::Refused) << pid;
    }
    // These ids, including option-like ones and ones with shell characters or spaces, are refused
    // before any process starts.
    for (const char* id : {"", "-t", "--help", "abc;reboot", "a1 b2", "xyz"}) {
        EXPECT_EQ(WorkspaceScanner::stopContainer(QString::fromUtf8(id)), WorkspaceScanner::Outcome::Refused) << id;
        EXPECT_EQ(WorkspaceScanner::pauseContainer(QString::fromUtf8(id)), WorkspaceScanner::Outcome::Refused) << id;
    }
    EXPECT_EQ(fake->callCount(), 0);

    // The bool picks waiting: true runs kill and waits, false starts it detached, as calls[0] and
    // calls[1] show.
    EXPECT_EQ(WorkspaceScanner::killProcess(4242, true), WorkspaceScanner::Outcome::Done);
    EXPECT_EQ(WorkspaceScanner::killProcess(4243, false), WorkspaceScanner::Outcome::Done);
    EXPECT_EQ(WorkspaceScanner::stopContainer(QStringLiteral("dc84e27f9b8c")), WorkspaceScanner::Outcome::Done);
    EXPECT_EQ(WorkspaceScanner::pauseContainer(QStringLiteral("9ae815f212bc")), WorkspaceScanner::Outcome::Done);
    const auto calls = fake->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].program, kKill);
    EXPECT_EQ(calls[0].arguments, (QStringList{"-9", "4242"}));
    EXPECT_FALSE(calls[0].detached);
    EXPECT_EQ(calls[1].arguments, (QStringList{"-9", "4243"}));
    EXPECT_TRUE(calls[1].detached);
    EXPECT_EQ(calls[2].program, kDocker);
    EXPECT_EQ(calls[2].arguments, (QStringList{"stop", "dc84e27f9b8c"}));
    // Stop waits under its own timeout, while pause starts detached.
    EXPECT_EQ(calls[2].request.timeoutMs, WorkspaceScanner::kContainerStopTimeoutMs);
    EXPECT_EQ(calls[3].arguments, (QStringList{"pause", "9ae815f212bc"}));
    EXPECT_TRUE(calls[3].detached);

    // Both a waited kill that cannot start and a detached start that reports false give
    // NotStarted.
    fake->failToStart(kKill);
    fake->setDetachedResult(false);
    EXPECT_EQ(WorkspaceScanner::killProcess(4242, true), WorkspaceScanner::Outcome::NotStarted);
    EXPECT_EQ(WorkspaceScanner::killProcess(4242, false), WorkspaceScanner::Outcome::NotStarted);
}

// The one test that runs the real lsof: it must find a listener of this very
// process on an ephemeral loopback port.
TEST(WorkspaceScannerTools, RealLsofFindsOurOwnLoopbackListener) {
    // Swaps in the real process runner so lsof actually runs.
    vigil::CommandRunner::setShared(std::make_shared<vigil::ProcessCommandRunner>());
    QTcpServer server;
    // Port 0 asks the system for a free port, read back below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const qint64 port = server.serverPort();
    const auto ports = WorkspaceScanner::listListeningPorts();
    const qint32 self = static_cast<qint32>(QCoreApplication::applicationPid());
    bool found = false;
    for (int i = 0; i < ports.size(); ++i) {
        if (i > 0) {
            // The list is sorted by port with no repeats.
            EXPECT_LT(ports[i - 1].port, ports[i].port);
        }
        if (ports[i].port == port) {
            found = true;
            EXPECT_EQ(ports[i].pid, self);
            EXPECT_FALSE(ports[i].processName.isEmpty());
        }
    }
    EXPECT_TRUE(found) << "port " << port << " not among " << ports.size() << " listeners";
}

}  // namespace
