#pragma once
// Runs shell command lines for the presets, strictly one at a time, on a
// thread of its own. Each line goes to the shell with "-c"; standard output and
// standard error are captured together and trimmed.
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

namespace vigil {

// The error record of a failed line.
struct ShellError {
    QString domain;       // "ShellRunnerError" for a non-zero status; "ShellRunnerLaunch" when the
                          // shell could not be started
    qint64 code = 0;      // the termination status
    QString description;  // the text shown to the user

    static constexpr const char* kDomain = "ShellRunnerError";
};

struct ShellOutcome {
    bool ok = false;
    QString output;    // trimmed output (on success)
    ShellError error;  // when !ok

    static ShellOutcome success(QString out) { return {true, std::move(out), {}}; }
    static ShellOutcome failure(ShellError e) { return {false, {}, std::move(e)}; }
};

class ShellRunner : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const ShellOutcome&)>;

    // The process-wide runner, created on first use, never destroyed.
    static ShellRunner& shared();

    // Queues one command line. done runs on the main thread once the line has
    // ended; it is dropped when context (if given) has died by then.
    void run(const QString& commandLine, QObject* context, Completion done);

    // Runs one line in the calling thread, bypassing the queue. What run()
    // does on the runner's thread; exposed for the queue and for tests.
    static ShellOutcome execute(const QString& commandLine);

    // Decodes captured bytes: invalid UTF-8 gives the empty string; otherwise
    // white space and line breaks are trimmed from both ends.
    static QString decodeOutput(const QByteArray& bytes);
    // "Command [line] failed (status): output"
    static ShellError commandError(const QString& commandLine, qint64 status, const QString& output);

    ~ShellRunner() override;

private:
    ShellRunner();
    QThread m_thread;
    QObject* m_worker = nullptr;  // lives on m_thread
};

}  // namespace vigil
