#pragma once
// Measures, every two seconds, how long a TCP connect to each listening local
// port takes and publishes the result as a list of PortLatencyInfo records.
// The ports come from the local AI service; in its demo mode a fixed sample
// list is published and nothing is connected to.
//
// Lives on the main thread. Probes run one after another on a worker thread;
// the run that asked for them continues on the main thread. Runs are not
// serialised: each publishes its own list when it ends, the last one wins.
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

#include "services/PortLatencyInfo.h"

namespace vigil {

class LocalAIService;

class LocalAPILatencyService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<vigil::PortLatencyInfo> activePortLatencies READ activePortLatencies NOTIFY
                   activePortLatenciesChanged)
public:
    static constexpr int kPollIntervalMs = 2000;
    static constexpr int kProbeLimitMs = 300;

    // Created on first use; starts the 2-second polling and one run at once.
    static LocalAPILatencyService& shared();
    static bool hasShared();

    // The last published measurement (empty until the first run ends).
    // Notifies only when a run publishes a list that differs from it.
    const QList<PortLatencyInfo>& activePortLatencies() const { return m_activePortLatencies; }

    // One measurement run. done runs on the main thread once the run has
    // published its list.
    virtual void measureLatencies(std::function<void()> done = {});

    // Schedules the 2-second timer and one immediate run. Called once.
    void startPolling();
    bool isPolling() const { return m_timer != nullptr; }

    // The fixed list published in demo mode, in its stored order.
    static QList<PortLatencyInfo> sampleLatencies();

    // --- injection points (tests) -----------------------------------------
    // Where the ports and the demo flag come from (default: the shared local
    // AI service, taken at the first run).
    void setPortSource(LocalAIService* service) { m_portSource = service; }
    // Connect limit of one probe (default 300 ms).
    void setProbeLimitMs(int ms) { m_probeLimitMs = ms; }

signals:
    void activePortLatenciesChanged();
    // Emitted at the end of every run, after it published.
    void measurementFinished();

protected:
    // A service that does not poll; the shared instance calls startPolling().
    explicit LocalAPILatencyService(QObject* parent = nullptr);
    // Replaces the published list (notifies only when it differs).
    void setActivePortLatencies(QList<PortLatencyInfo> list);

private:
    struct Run;
    void probeNext(const std::shared_ptr<Run>& run);
    void finishRun(const std::shared_ptr<Run>& run);
    LocalAIService& portSource();

    QList<PortLatencyInfo> m_activePortLatencies;
    QTimer* m_timer = nullptr;
    LocalAIService* m_portSource = nullptr;
    int m_probeLimitMs = kProbeLimitMs;
};

}  // namespace vigil
