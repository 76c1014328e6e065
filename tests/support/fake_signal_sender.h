#pragma once
// A signal sender that records every signal and sends nothing.
#include <QMutex>
#include <memory>
#include <vector>

#include "platform/process_signals.h"

namespace vigil::test {

struct RecordedSignal {
    pid_t pid;
    int signal;
};

class FakeSignalSender : public SignalSender {
public:
    // Installs a new fake as the process-wide sender and returns it.
    static std::shared_ptr<FakeSignalSender> install() {
        auto fake = std::make_shared<FakeSignalSender>();
        SignalSender::setShared(fake);
        return fake;
    }

    int send(pid_t pid, int sig) override {
        QMutexLocker lock(&m_mutex);
        m_sent.push_back({pid, sig});
        return m_result;
    }

    std::vector<RecordedSignal> sent() const {
        QMutexLocker lock(&m_mutex);
        return m_sent;
    }
    // errno value answered for every send (0 = success).
    void setResult(int errnoValue) { m_result = errnoValue; }

private:
    mutable QMutex m_mutex;
    std::vector<RecordedSignal> m_sent;
    int m_result = 0;
};

}  // namespace vigil::test
