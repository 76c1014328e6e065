/*
 * Tests the process runner against real programs: captured output and exit code, start failures,
 * timeouts, and arguments passed without a shell. It also tests the fake runner that install()
 * puts in place of CommandRunner::shared(), which records every call and gives canned output.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/command_runner.h"
#include "support/fake_command_runner.h"

using namespace vigil;

// Exit code 3 makes ok() false even though the program started, and stdout and stderr are kept
// apart.
TEST(ProcessCommandRunner, CapturesOutputAndExitCode) {
    ProcessCommandRunner runner;
    auto r = runner.run("/bin/sh", {"-c", "printf out; printf err >&2; exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.stdoutText(), "out");
    EXPECT_EQ(r.stderrText(), "err");
    EXPECT_FALSE(r.ok());
}

TEST(ProcessCommandRunner, MissingProgramIsReportedNotStarted) {
    ProcessCommandRunner runner;
    auto r = runner.run("/nonexistent/tool", {});
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.errorString.isEmpty());
}

namespace {
// Counts this process's open descriptors through /proc, which needs Linux. System is included so
// that links to pipes and sockets are counted too.
int openDescriptors() { return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size()); }
}  // namespace

// Each failing program is run 50 times and launched detached 50 times, and the descriptor count
// must not grow. errorString must carry the system's message for each case: a missing path or
// unknown bare name, a file without the execute bit, and a directory.
TEST(ProcessCommandRunner, ProgramsThatCannotStartCostNoDescriptors) {
    QTemporaryDir dir;
    const QString plain = dir.path() + "/plain";
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    ProcessCommandRunner runner;
    struct Case {
        QString program;
        const char* error;
    };
    const Case cases[] = {
        {"/nonexistent/docker", "No such file or directory"},
        {plain, "Permission denied"},  // not executable
        {dir.path(), "Is a directory"},
        {"no-such-tool-anywhere", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const int before = openDescriptors();
        for (int i = 0; i < 50; ++i) {
            const CommandResult r = runner.run(c.program, {"ps"}, 2000);
            ASSERT_FALSE(r.started);
            EXPECT_EQ(r.errorString, c.error);
            ASSERT_FALSE(runner.launchDetached(c.program, {}));
        }
        EXPECT_EQ(openDescriptors(), before);
    }
    // A program that starts still runs after them.
    EXPECT_EQ(runner.run("/bin/echo", {"still", "works"}).stdoutText(), "still works\n");
}

// The child would run for 5 s, so the 200 ms limit must end the run early with timedOut set.
TEST(ProcessCommandRunner, TimeOutKillsTheChild) {
    ProcessCommandRunner runner;
    CommandRequest req;
    req.program = "/bin/sleep";
    req.arguments = {"5"};
    req.timeoutMs = 200;
    auto r = runner.run(req);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
}

TEST(ProcessCommandRunner, ArgumentsAreNeverParsedByAShell) {
    ProcessCommandRunner runner;
    auto r = runner.run("/bin/echo", {"$(id)", "; ls"});
    EXPECT_EQ(r.stdoutText(), "$(id) ; ls\n");
}

// respond gives canned stdout for one program. Detached launches are recorded with the flag set
// and return true, and callsTo filters the record by program.
TEST(FakeCommandRunner, RecordsCallsAndAnswersFromRules) {
    auto fake = test::FakeCommandRunner::install();
    fake->respond("/usr/bin/lsof", "COMMAND PID\n");
    auto r = CommandRunner::shared().run("/usr/bin/lsof", {"-i"});
    EXPECT_EQ(r.stdoutText(), "COMMAND PID\n");
    EXPECT_TRUE(CommandRunner::shared().launchDetached("/usr/bin/kill", {"-STOP", "123"}));
    ASSERT_EQ(fake->callCount(), 2);
    EXPECT_TRUE(fake->calls()[1].detached);
    EXPECT_EQ(fake->callsTo("/usr/bin/kill")[0].arguments, (QStringList{"-STOP", "123"}));
}
