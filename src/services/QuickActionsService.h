#pragma once
// One-shot system actions. No state and no instances: every operation is a
// static function that starts its work and returns at once, without waiting
// for an outcome and without reporting one.
#include <QtGlobal>

namespace vigil {

class QuickActionsService {
public:
    QuickActionsService() = delete;

    // Drops the file-system caches through the app's own "purge" helper
    // (launched, not awaited).
    static void purgeRAM();

    // Flushes the resolver's DNS cache ("resolvectl flush-caches"; launched,
    // not awaited).
    static void flushDNS();

    // SIGSTOP / SIGCONT through kill(2). Pids below 2 and the application's
    // own pid are refused with one console line. Returns true when the signal
    // was handed to the kernel and accepted; callers may ignore it.
    static bool suspendProcess(qint64 pid);
    static bool resumeProcess(qint64 pid);

private:
    static bool signalProcess(qint64 pid, int sig);
};

}  // namespace vigil
