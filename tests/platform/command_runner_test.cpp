#include <gtest/gtest.h>

#include "platform/command_runner.h"
#include "support/fake_command_runner.h"

using namespace vigil;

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
