/*
 * Installs handlers for the three quit signals that only write the signal number as one byte to a
 * non-blocking pipe. A socket notifier on the read end calls drain in the event loop, which emits
 * each byte and then quits. The pipe is file-scope state shared by the handler and the installed
 * instance.
 */
#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vigil {

namespace {
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Saves and restores errno because the handler can interrupt code between a failing call and its
// errno check; a failed write to a full pipe is ignored.
extern "C" void onQuitSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    }
    errno = saved;
}
}  // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
    // Later instances find the read end open and stay inert, with no notifier, so isInstalled is
    // false for them.
    if (g_pipe[0] >= 0) return;  // another instance watches already
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::drain);
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Once only: the next signal of that kind has its default effect.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    if (!m_notifier) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitOnSignals::drain() {
    unsigned char byte = 0;
    bool any = false;
    // Reads until the non-blocking pipe is empty, so several queued signals are all reported
    // before the single quit.
    while (::read(g_pipe[0], &byte, 1) == 1) {
        any = true;
        emit received(byte);
    }
    if (any) QCoreApplication::quit();
}

}  // namespace vigil
