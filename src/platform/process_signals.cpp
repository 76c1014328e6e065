/*
 * Sends signals through a process-wide SignalSender that tests can replace; sendSignal filters
 * each pid with signalTargetAllowed before it reaches kill(2).
 */
#include "platform/process_signals.h"

#include <QMutex>
#include <cerrno>
#include <csignal>
#include <limits>
#include <unistd.h>

namespace vigil {

namespace {
QMutex& senderMutex() {
    static QMutex m;
    return m;
}
std::shared_ptr<SignalSender>& senderSlot() {
    static std::shared_ptr<SignalSender> s;
    return s;
}
}  // namespace

bool signalTargetAllowed(qint64 pid) {
    // Refuses 0 and 1, and negatives, which kill(2) would take as process groups.
    if (pid < 2) return false;
    // A value above pid_t's range would change when cast for kill(2).
    if (pid > std::numeric_limits<pid_t>::max()) return false;
    return pid != static_cast<qint64>(::getpid());
}

SignalSender& SignalSender::shared() {
    QMutexLocker lock(&senderMutex());
    if (!senderSlot()) senderSlot() = std::make_shared<KillSignalSender>();
    return *senderSlot();
}

void SignalSender::setShared(std::shared_ptr<SignalSender> sender) {
    QMutexLocker lock(&senderMutex());
    senderSlot() = std::move(sender);
}

int KillSignalSender::send(pid_t pid, int sig) {
    if (::kill(pid, sig) == 0) return 0;
    // errno is read straight after the failed kill.
    return errno;
}

int sendSignal(qint64 pid, int sig) {
    // A refused pid reports EPERM without any call to kill(2).
    if (!signalTargetAllowed(pid)) return EPERM;
    return SignalSender::shared().send(static_cast<pid_t>(pid), sig);
}

QString signalName(int sig) {
    switch (sig) {
        case SIGSTOP: return QStringLiteral("SIGSTOP");
        case SIGCONT: return QStringLiteral("SIGCONT");
        case SIGKILL: return QStringLiteral("SIGKILL");
        case SIGTERM: return QStringLiteral("SIGTERM");
        case 0: return QStringLiteral("signal 0");
        default: return QStringLiteral("signal %1").arg(sig);
    }
}

}  // namespace vigil
