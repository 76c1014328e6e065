#include "services/ShellRunner.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>

#include "platform/command_runner.h"
#include "platform/tool_paths.h"

namespace vigil {

ShellRunner& ShellRunner::shared() {
    // Never destroyed: the thread keeps running until the process ends.
    static ShellRunner* runner = new ShellRunner();
    return *runner;
}

ShellRunner::ShellRunner() {
    m_thread.setObjectName(QStringLiteral("vigil.shell-runner"));
    m_worker = new QObject();
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

ShellRunner::~ShellRunner() {
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

QString ShellRunner::decodeOutput(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return text.trimmed();
}

ShellError ShellRunner::commandError(const QString& commandLine, qint64 status, const QString& output) {
    ShellError e;
    e.domain = QString::fromLatin1(ShellError::kDomain);
    e.code = status;
    e.description = QStringLiteral("Command [") + commandLine + QStringLiteral("] failed (") +
                    QString::number(status) + QStringLiteral("): ") + output;
    return e;
}

ShellOutcome ShellRunner::execute(const QString& commandLine) {
    CommandRequest request;
    request.program = ToolPaths::shared().path(Tools::Zsh);
    request.arguments = {QStringLiteral("-c"), commandLine};
    request.timeoutMs = -1;  // no time limit: a line runs as long as it needs
    request.mergeStandardError = true;
    // Our own purge and caffeinate come first.
    request.extraPath = {ToolPaths::helperDirectory()};

    // The runner returns when the shell itself ends: a process the line leaves
    // running in the background (the keep-awake line) does not hold the queue.
    const CommandResult result = CommandRunner::shared().run(request);
    if (!result.started) {
        ShellError e;
        e.domain = QStringLiteral("ShellRunnerLaunch");
        e.code = -1;
        e.description = result.errorString.isEmpty() ? QStringLiteral("The shell could not be started")
                                                     : result.errorString;
        return ShellOutcome::failure(e);
    }
    const QString output = decodeOutput(result.standardOutput);
    if (result.exitCode == 0 && !result.crashed) return ShellOutcome::success(output);
    return ShellOutcome::failure(commandError(commandLine, result.exitCode, output));
}

void ShellRunner::run(const QString& commandLine, QObject* context, Completion done) {
    QPointer<QObject> target(context);
    const bool hasContext = context != nullptr;
    // Queued calls to one object run in the order they were posted, one at a time.
    QMetaObject::invokeMethod(
        m_worker,
        [commandLine, target, hasContext, done = std::move(done)]() {
            ShellOutcome outcome = execute(commandLine);
            if (!done) return;
            // The answer is handed over on the main thread, where the context is checked.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [target, hasContext, done, outcome]() {
                    if (hasContext && !target) return;
                    done(outcome);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace vigil
