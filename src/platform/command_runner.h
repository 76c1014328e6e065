#pragma once
// Child processes: every tool is launched by absolute path with an argument
// vector (never a shell line, unless running a shell line is the job).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace vigil {

struct CommandRequest {
    QString program;                // absolute path
    QStringList arguments;
    int timeoutMs = 10000;          // the child is killed past this; < 0 waits for ever
    bool mergeStandardError = false;  // standard error goes into standardOutput
    QByteArray standardInput;
    QString workingDirectory;
    QStringList extraPath;          // folders put first on PATH for the child
};

struct CommandResult {
    bool started = false;   // false: the program could not be launched
    bool timedOut = false;  // killed after the time-out
    bool crashed = false;   // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorString;    // why it could not start, time-out text, ...

    bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
    QString stdoutText() const { return QString::fromUtf8(standardOutput); }
    QString stderrText() const { return QString::fromUtf8(standardError); }
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Runs to completion (or time-out) and returns what the child printed.
    // Safe to call from any thread.
    virtual CommandResult run(const CommandRequest& request) = 0;

    // Launches without waiting for the child (no zombie is left behind).
    // Returns false when the program could not be started.
    virtual bool launchDetached(const QString& program, const QStringList& arguments) = 0;

    CommandResult run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) {
        CommandRequest r;
        r.program = program;
        r.arguments = arguments;
        r.timeoutMs = timeoutMs;
        return run(r);
    }

    // The process-wide runner (a QProcess runner unless a test replaced it).
    static CommandRunner& shared();
    static std::shared_ptr<CommandRunner> sharedPointer();
    static void setShared(std::shared_ptr<CommandRunner> runner);
};

class ProcessCommandRunner : public CommandRunner {
public:
    using CommandRunner::run;
    CommandResult run(const CommandRequest& request) override;
    bool launchDetached(const QString& program, const QStringList& arguments) override;
};

}  // namespace vigil
