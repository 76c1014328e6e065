#pragma once
// Signals to other processes, sent with kill(2) (no child process, no zombie).
// Every send goes through signalTargetAllowed(): pids below 2 (the kernel's
// process-group and init meanings) and our own pid are never signalled.
#include <QString>
#include <memory>
#include <sys/types.h>

namespace vigil {

// True when pid may receive a signal from this application.
bool signalTargetAllowed(qint64 pid);

class SignalSender {
public:
    virtual ~SignalSender() = default;
    // Sends sig to pid; returns 0 on success or the errno value.
    virtual int send(pid_t pid, int sig) = 0;

    // The process-wide sender (kill(2) unless a test replaced it).
    static SignalSender& shared();
    // Replaces the process-wide sender (tests); nullptr restores kill(2).
    static void setShared(std::shared_ptr<SignalSender> sender);
};

class KillSignalSender : public SignalSender {
public:
    int send(pid_t pid, int sig) override;
};

// Checks the pid with signalTargetAllowed() and sends through the shared
// sender. Returns 0 on success, EPERM for a refused pid, else the errno value.
int sendSignal(qint64 pid, int sig);

// A short name for a signal number ("SIGSTOP").
QString signalName(int sig);

}  // namespace vigil
