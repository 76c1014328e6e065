/*
 * Exercises the shared shell runner end to end: most tests hand real lines to the shell and block
 * until the completion callback fires, then check the trimmed output, the failure record, the
 * order of queued lines and which helper programs the search path finds first. One test installs a
 * fake command runner to inspect the program, arguments, request flags and thread a run uses.
 * Another points the shell path at a missing file to check the record for a shell that never
 * started. runAndWait turns the callback-based run into a plain return value.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <signal.h>

#include "platform/tool_paths.h"
#include "services/ShellRunner.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"

using namespace vigil;

namespace {
// Polls up to 20000 ms until the callback has stored an outcome; on timeout the expectation fails
// with the line attached and a default ShellOutcome comes back, so the caller's checks fail
// instead of throwing.
ShellOutcome runAndWait(const QString& line) {
    std::optional<ShellOutcome> got;
    ShellRunner::shared().run(line, nullptr, [&](const ShellOutcome& o) { got = o; });
    EXPECT_TRUE(test::waitUntil([&] { return got.has_value(); }, 20000)) << line.toStdString();
    return got.value_or(ShellOutcome{});
}
}  // namespace

// Harmless lines through the real shell.
TEST(ShellRunner, OutputStatusAndErrorRecord) {
    // Only the fields that match ok are compared: output when it succeeds, code and description
    // when it fails, so the other fields are placeholders.
    struct Case {
        QString line;
        bool ok;
        QString output;       // on success
        qint64 code;          // on failure
        QString description;  // on failure
    };
    // The rows show that leading spaces and trailing newlines are trimmed, that standard error is
    // merged into the output, and that a failure reads "Command [line] failed (code): " followed
    // by the trimmed merged output. The rows that print the two escaped bytes give an empty output
    // and an empty tail even when text follows them.
    const QList<Case> cases = {
        {"true", true, "", 0, ""},
        {"printf '   first line\\nsecond line\\n\\n'", true, "first line\nsecond line", 0, ""},
        {"printf 'warn\\n' >&2", true, "warn", 0, ""},
        {"printf 'out\\n'; printf 'oops \\n' >&2; exit 1", false, "", 1,
         "Command [printf 'out\\n'; printf 'oops \\n' >&2; exit 1] failed (1): out\noops"},
        {"exit 3", false, "", 3, "Command [exit 3] failed (3): "},
        {"printf '\\377\\376 x'", true, "", 0, ""},
        {"printf '\\377\\376'; exit 2", false, "", 2, "Command [printf '\\377\\376'; exit 2] failed (2): "},
        {"echo \"$0\" | grep -c zsh", true, "1", 0, ""},
        // A search that matches nothing fails: the shell itself is never listed.
        // The bracket keeps the pattern from matching its own text in the command
        // line of a search another test runs at the same time.
        {"pgrep -f 'vigil-no-such-process-[7]c1f'", false, "", 1,
         "Command [pgrep -f 'vigil-no-such-process-[7]c1f'] failed (1): "},
    };
    // SCOPED_TRACE tags every failure inside the loop with the line that produced it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const ShellOutcome out = runAndWait(c.line);
        EXPECT_EQ(out.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(out.output, c.output);
        } else {
            EXPECT_EQ(out.error.domain, "ShellRunnerError");
            EXPECT_EQ(out.error.code, c.code);
            EXPECT_EQ(out.error.description, c.description);
        }
    }
}

TEST(ShellRunner, BackgroundProcessDoesNotHoldTheRunner) {
    // The line leaves a sleeper attached to the output; the runner still
    // answers as soon as the shell itself has ended, and so does the next line.
    const ShellOutcome started = runAndWait("sleep 60 & echo $!");
    // Later steps parse the output, so an unsuccessful run ends the test here.
    ASSERT_TRUE(started.ok);
    bool isNumber = false;
    // $! is the process id of the background sleep, printed as the only output line.
    const int sleeper = started.output.toInt(&isNumber);
    ASSERT_TRUE(isNumber) << started.output.toStdString();
    // If the runner were still waiting on the sleeper's hold on the output, this second run would
    // time out in runAndWait.
    const ShellOutcome next = runAndWait("echo next");
    EXPECT_EQ(next.output, "next");
    // Signal 0 sends nothing and only checks that the process still exists.
    EXPECT_EQ(::kill(sleeper, 0), 0);  // still running on its own
    ::kill(sleeper, SIGKILL);          // the sleeper this test started
}

// All four lines are queued before any has finished. Each writes begin, sleeps 50 ms and writes
// end, so overlapping runs would interleave begin and end entries in the log.
TEST(ShellRunner, LinesRunOneAtATimeInOrder) {
    const QString log = test::temporaryHome() + "/order.log";
    std::vector<int> finished;
    for (int i = 1; i <= 4; ++i) {
        // The log path is wrapped in single quotes so the shell reads it as one word.
        const QString line = QString("echo begin %1 >> '%2'; sleep 0.05; echo end %1 >> '%2'").arg(i).arg(log);
        ShellRunner::shared().run(line, nullptr, [&finished, i](const ShellOutcome&) { finished.push_back(i); });
    }
    // The callbacks must also arrive in the order the lines were queued.
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 4; }, 20000));
    EXPECT_EQ(finished, (std::vector<int>{1, 2, 3, 4}));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              "begin 1\nend 1\nbegin 2\nend 2\nbegin 3\nend 3\nbegin 4\nend 4\n");
}

// command -v prints the path the shell would run; both resolving inside the helper directory shows
// it is searched before the system directories.
TEST(ShellRunner, OwnHelpersComeFirstOnThePath) {
    const ShellOutcome out = runAndWait("command -v caffeinate; command -v purge");
    ASSERT_TRUE(out.ok) << out.error.description.toStdString();
    EXPECT_EQ(out.output, ToolPaths::helperDirectory() + "/caffeinate\n" + ToolPaths::helperDirectory() + "/purge");
}

// The helper reports the bad argument with exit status 2, and its message becomes the tail of the
// failure description.
TEST(ShellRunner, KeepAwakeHelperRejectsBadArguments) {
    const ShellOutcome out = runAndWait("caffeinate -t soon");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error.code, 2);
    EXPECT_EQ(out.error.description, "Command [caffeinate -t soon] failed (2): caffeinate: -t needs a number of seconds");
}

TEST(ShellRunner, RunsOffTheMainThreadThroughTheShell) {
    // Every run in this test goes to the fake instead of a real process.
    auto fake = test::FakeCommandRunner::install();
    QThread* seenThread = nullptr;
    // The predicate accepts any program and arguments, so the single handler answers the one call
    // and records the thread it runs on.
    fake->respond([](const QString&, const QStringList&) { return true; },
                  [&](const CommandRequest&) {
                      seenThread = QThread::currentThread();
                      return test::FakeCommandRunner::result("done\n");
                  });
    // The pipe character checks that the line reaches the shell as one untouched argument after
    // -c.
    const ShellOutcome out = runAndWait("pgrep -f 'a|b'");
    EXPECT_EQ(out.output, "done");
    ASSERT_EQ(fake->callCount(), 1);
    const auto call = fake->calls().front();
    EXPECT_EQ(call.program, "/bin/zsh");
    EXPECT_EQ(call.arguments, (QStringList{"-c", "pgrep -f 'a|b'"}));
    EXPECT_TRUE(call.request.mergeStandardError);
    EXPECT_LT(call.request.timeoutMs, 0);
    // The helper directory must be the first extra path entry, which puts the helpers ahead of
    // system tools.
    EXPECT_EQ(call.request.extraPath.value(0), ToolPaths::helperDirectory());
    // The handler ran on a thread other than the application's main thread.
    EXPECT_NE(seenThread, QCoreApplication::instance()->thread());
}

TEST(ShellRunner, ShellThatCannotStartIsReportedAsSuch) {
    // Points the shared tool paths at a shell that does not exist.
    ToolPaths::shared().setPath(Tools::Zsh, "/nonexistent/zsh");
    const ShellOutcome out = runAndWait("echo hi");
    EXPECT_FALSE(out.ok);
    // A start failure carries another domain and a description without the "Command [" prefix,
    // which keeps it apart from a non-zero exit.
    EXPECT_NE(out.error.domain, "ShellRunnerError");
    EXPECT_FALSE(out.error.description.isEmpty());
    EXPECT_FALSE(out.error.description.startsWith("Command ["));
}

TEST(ShellRunner, SearchListsOnlyTheProcessItLooksFor) {
    QProcess sleeper;  // started by this test, ended by it
    // The unusual duration 61.25 lets the search pattern single out this process.
    sleeper.start("/bin/sleep", {"61.25"});
    ASSERT_TRUE(sleeper.waitForStarted());
    // Each [.] matches a literal dot but not its own bracketed text, so the pattern can match
    // neither the shell running this line nor the search process itself.
    const ShellOutcome out = runAndWait("pgrep -f 'sleep 61[.]25|vigil-no-such-process-[7]c1f'");
    EXPECT_TRUE(out.ok) << out.error.description.toStdString();
    // Exactly one process id is expected: that of the sleeper started above.
    EXPECT_EQ(out.output, QString::number(sleeper.processId()));
    sleeper.kill();
    sleeper.waitForFinished();
}
