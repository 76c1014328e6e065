/*
 * Keeps one process-wide CommandRunner in a mutex-guarded shared_ptr slot, created lazily as a
 * ProcessCommandRunner and replaceable through setShared. ProcessCommandRunner::run first checks
 * with stat and access that the program can start. It then runs QProcess with optional merged
 * output, a working directory and a prepended PATH, feeds standard input, waits with a time-out,
 * kills on overrun and collects the output. launchDetached applies the same check before
 * QProcess::startDetached.
 */
#include "platform/command_runner.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vigil {

namespace {
QMutex& slotMutex() {
    static QMutex m;
    return m;
}
std::shared_ptr<CommandRunner>& slot() {
    static std::shared_ptr<CommandRunner> s;
    return s;
}
}  // namespace

// Returns a copy of the pointer, so the holder keeps that runner alive even if setShared later
// replaces it.
std::shared_ptr<CommandRunner> CommandRunner::sharedPointer() {
    QMutexLocker lock(&slotMutex());
    if (!slot()) slot() = std::make_shared<ProcessCommandRunner>();
    return slot();
}

// The reference is kept alive only by the slot, so callers that may outlive a setShared call need
// sharedPointer.
CommandRunner& CommandRunner::shared() { return *sharedPointer(); }

void CommandRunner::setShared(std::shared_ptr<CommandRunner> runner) {
    QMutexLocker lock(&slotMutex());
    slot() = std::move(runner);
}

namespace {
// Why a program cannot be started, checked before QProcess tries: Qt's
// QProcess keeps one pipe open for every start of a program that does not
// exist, so a missing tool polled every few seconds would use up the
// process's descriptors. Empty when the program is an executable file.
QString whyNotStartable(const QString& program, const QString& workingDirectory) {
    QString path = program;
    // The bare-name lookup uses this process's PATH; request.extraPath is not consulted at this
    // point.
    if (!program.contains(QLatin1Char('/'))) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) return QString::fromLocal8Bit(std::strerror(ENOENT));
    } else if (!QDir::isAbsolutePath(program) && !workingDirectory.isEmpty()) {
        path = QDir(workingDirectory).filePath(program);
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    // A directory reports EISDIR, and any other non-regular file reports EACCES.
    if (!S_ISREG(st.st_mode)) return QString::fromLocal8Bit(std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EACCES));
    if (::access(native.constData(), X_OK) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}
}  // namespace

CommandResult ProcessCommandRunner::run(const CommandRequest& request) {
    CommandResult result;
    const QString notStartable = whyNotStartable(request.program, request.workingDirectory);
    if (!notStartable.isEmpty()) {
        result.started = false;
        result.errorString = notStartable;
        return result;
    }
    QProcess process;
    if (request.mergeStandardError) process.setProcessChannelMode(QProcess::MergedChannels);
    if (!request.workingDirectory.isEmpty()) process.setWorkingDirectory(request.workingDirectory);
    if (!request.extraPath.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Falls back to /usr/bin:/bin when PATH is unset. Example: extraPath {/a, /b} and PATH
        // /usr/bin give /a:/b:/usr/bin.
        const QString path = env.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("PATH"), request.extraPath.join(QLatin1Char(':')) + QLatin1Char(':') + path);
        process.setProcessEnvironment(env);
    }
    process.start(request.program, request.arguments, QIODevice::ReadWrite);
    // Starting gets at least one second even for shorter time-outs, and a negative time-out waits
    // without limit.
    if (!process.waitForStarted(request.timeoutMs < 0 ? -1 : qMax(request.timeoutMs, 1000))) {
        result.started = false;
        result.errorString = process.errorString();
        return result;
    }
    result.started = true;
    if (!request.standardInput.isEmpty()) process.write(request.standardInput);
    // Closing the write channel sends end-of-file, so a child that reads standard input does not
    // block forever.
    process.closeWriteChannel();

    if (!process.waitForFinished(request.timeoutMs < 0 ? -1 : request.timeoutMs)) {
        // waitForFinished also returns false when the child has already ended, so only a
        // still-running child counts as timed out.
        if (process.state() != QProcess::NotRunning) {
            result.timedOut = true;
            result.errorString = QStringLiteral("timed out after %1 ms").arg(request.timeoutMs);
            process.kill();
            process.waitForFinished(1000);
        }
    }
    result.standardOutput = process.readAllStandardOutput();
    if (!request.mergeStandardError) result.standardError = process.readAllStandardError();
    // After a time-out, exitCode stays -1 and crashed stays false, so ok() is false.
    if (!result.timedOut) {
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = process.exitCode();
        if (result.crashed) result.errorString = process.errorString();
    }
    return result;
}

bool ProcessCommandRunner::launchDetached(const QString& program, const QStringList& arguments) {
    if (!whyNotStartable(program, QString()).isEmpty()) return false;
    return QProcess::startDetached(program, arguments);
}

}  // namespace vigil
