#include <QCoreApplication>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "platform/command_runner.h"
#include "platform/tool_paths.h"
#include "services/WorkspaceScanner.h"
#include "support/fake_command_runner.h"

using vigil::ToolPaths;
using vigil::WorkspaceScanner;
using vigil::test::FakeCommandRunner;
namespace Tools = vigil::Tools;

namespace {

const QString kDocker = QStringLiteral("/usr/bin/docker");
const QString kKill = QStringLiteral("/usr/bin/kill");
const QString kLsof = QStringLiteral("/usr/bin/lsof");

TEST(WorkspaceScannerTools, ContainerListRunsDockerPsAndKeepsVectorDatabases) {
    auto fake = FakeCommandRunner::install();
    fake->respond(kDocker,
                  "a1|my-chroma|0.0.0.0:8000->8000/tcp\n"
                  "b2|postgres|5432/tcp\n"
                  "c3|qdrant-chroma|\n"
                  "d4|weaviate|\n"
                  "e5|Chroma|\n"
                  "f6|milvus\n");
    const auto dbs = WorkspaceScanner::listVectorDatabases();
    ASSERT_EQ(fake->callsTo(kDocker).size(), 1u);
    const auto call = fake->callsTo(kDocker)[0];
    EXPECT_EQ(call.arguments, (QStringList{"ps", "--format", "{{.ID}}|{{.Names}}|{{.Ports}}"}));
    EXPECT_EQ(call.request.timeoutMs, WorkspaceScanner::kContainerListTimeoutMs);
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
        EXPECT_EQ(dbs[i].memoryUsage, "128 MB");
        EXPECT_EQ(dbs[i].status, "Running");
    }
}

TEST(WorkspaceScannerTools, ToolsThatCannotRunOrHangPrintNothing) {
    auto fake = FakeCommandRunner::install();
    fake->failToStart(kDocker);
    fake->failToStart(kLsof);
    EXPECT_TRUE(WorkspaceScanner::listVectorDatabases().isEmpty());
    EXPECT_TRUE(WorkspaceScanner::listListeningPorts().isEmpty());

    auto hung = FakeCommandRunner::install();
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
    for (const auto& c : hung->calls()) EXPECT_GT(c.request.timeoutMs, 0) << c.program.toStdString();

    // A tool that hung is left alone for a while, then tried again.
    time->advanceMs(WorkspaceScanner::kHungToolPauseMs - 1);
    EXPECT_TRUE(WorkspaceScanner::listVectorDatabases().isEmpty());
    EXPECT_TRUE(WorkspaceScanner::listListeningPorts().isEmpty());
    EXPECT_EQ(hung->callCount(), 2);
    time->advanceMs(1);
    WorkspaceScanner::listVectorDatabases();
    WorkspaceScanner::listListeningPorts();
    EXPECT_EQ(hung->callCount(), 4);
    WorkspaceScanner::resetHungToolPauses();
    vigil::Clock::setShared(nullptr);
}

TEST(WorkspaceScannerTools, ActionsPassOnlyCheckedTargetsAsArguments) {
    auto fake = FakeCommandRunner::install();
    const qint32 self = static_cast<qint32>(QCoreApplication::applicationPid());
    for (qint32 pid : {-1, 0, 1, self}) {
        EXPECT_EQ(WorkspaceScanner::killProcess(pid, true), WorkspaceScanner::Outcome::Refused) << pid;
        EXPECT_EQ(WorkspaceScanner::killProcess(pid, false), WorkspaceScanner::Outcome::Refused) << pid;
    }
    for (const char* id : {"", "-t", "--help", "abc;reboot", "a1 b2", "xyz"}) {
        EXPECT_EQ(WorkspaceScanner::stopContainer(QString::fromUtf8(id)), WorkspaceScanner::Outcome::Refused) << id;
        EXPECT_EQ(WorkspaceScanner::pauseContainer(QString::fromUtf8(id)), WorkspaceScanner::Outcome::Refused) << id;
    }
    EXPECT_EQ(fake->callCount(), 0);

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
    EXPECT_EQ(calls[2].request.timeoutMs, WorkspaceScanner::kContainerStopTimeoutMs);
    EXPECT_EQ(calls[3].arguments, (QStringList{"pause", "9ae815f212bc"}));
    EXPECT_TRUE(calls[3].detached);

    fake->failToStart(kKill);
    fake->setDetachedResult(false);
    EXPECT_EQ(WorkspaceScanner::killProcess(4242, true), WorkspaceScanner::Outcome::NotStarted);
    EXPECT_EQ(WorkspaceScanner::killProcess(4242, false), WorkspaceScanner::Outcome::NotStarted);
}

// The one test that runs the real lsof: it must find a listener of this very
// process on an ephemeral loopback port.
TEST(WorkspaceScannerTools, RealLsofFindsOurOwnLoopbackListener) {
    vigil::CommandRunner::setShared(std::make_shared<vigil::ProcessCommandRunner>());
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const qint64 port = server.serverPort();
    const auto ports = WorkspaceScanner::listListeningPorts();
    const qint32 self = static_cast<qint32>(QCoreApplication::applicationPid());
    bool found = false;
    for (int i = 0; i < ports.size(); ++i) {
        if (i > 0) {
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
