#include "services/LocalAPILatencyService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <memory>

#include "core/main_thread.h"
#include "platform/tcp_connect_probe.h"
#include "services/LocalAIService.h"

namespace vigil {

namespace {

LocalAPILatencyService* g_shared = nullptr;

// Probes wait on sockets for up to their limit; they get threads of their own
// so that other background work never delays (and so lengthens) a probe.
//
// A probe can still be running when the application quits. Its answer is
// handed to the main thread's event queue, and that hand-over must not meet an
// application object (and its event dispatcher) being torn down, nor a thread
// still at work while the process ends: the application object waits for the
// running probes (at most one probe limit) and their threads as it goes, as it
// does for the global pool.
QThreadPool& probePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(10000);
        qAddPostRoutine([] { probePool().waitForDone(); });
        return p;
    }();
    return *pool;
}

}  // namespace

struct LocalAPILatencyService::Run {
    QList<LocalPortInfo> ports;
    qsizetype next = 0;
    QList<PortLatencyInfo> collected;
    std::function<void()> done;
};

LocalAPILatencyService& LocalAPILatencyService::shared() {
    static LocalAPILatencyService* instance = [] {
        g_shared = new LocalAPILatencyService;
        g_shared->startPolling();
        return g_shared;
    }();
    return *instance;
}

bool LocalAPILatencyService::hasShared() { return g_shared != nullptr; }

LocalAPILatencyService::LocalAPILatencyService(QObject* parent) : QObject(parent) {
    qRegisterMetaType<PortLatencyInfo>();
}

void LocalAPILatencyService::startPolling() {
    if (m_timer) return;
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { measureLatencies(); });
    m_timer->start();
    runOnMain([this] { measureLatencies(); }, this);
}

QList<PortLatencyInfo> LocalAPILatencyService::sampleLatencies() {
    const QString online = PortLatencyStatus::Online;
    return {
        {11434, QStringLiteral("ollama"), 4321, 2.4, online},
        {5432, QStringLiteral("postgres"), 4322, 0.8, online},
        {6379, QStringLiteral("redis-server"), 4323, 0.5, online},
        {3000, QStringLiteral("node (next-dev)"), 4324, 8.5, online},
        {8000, QStringLiteral("uvicorn (python)"), 4325, 12.1, online},
    };
}

LocalAIService& LocalAPILatencyService::portSource() {
    if (!m_portSource) m_portSource = &LocalAIService::shared();
    return *m_portSource;
}

void LocalAPILatencyService::measureLatencies(std::function<void()> done) {
    LocalAIService& source = portSource();
    auto run = std::make_shared<Run>();
    run->done = std::move(done);
    if (source.demoMode()) {
        run->collected = sampleLatencies();
        finishRun(run);
        return;
    }
    run->ports = source.activeLocalPorts();
    probeNext(run);
}

void LocalAPILatencyService::probeNext(const std::shared_ptr<Run>& run) {
    if (run->next >= run->ports.size()) {
        // Stable: entries with equal ports keep their probe order.
        std::stable_sort(run->collected.begin(), run->collected.end(),
                         [](const PortLatencyInfo& a, const PortLatencyInfo& b) { return a.port < b.port; });
        finishRun(run);
        return;
    }
    const LocalPortInfo entry = run->ports.at(run->next++);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    const auto limit = std::chrono::milliseconds(m_probeLimitMs);
    QPointer<LocalAPILatencyService> self(this);
    probePool().start([self, run, entry, started, limit] {
        const ProbeOutcome outcome = probeLocalPort(entry.port, limit);
        // The time counts up to the hand-over back to the main thread.
        runOnMain([self, run, entry, started, outcome] {
            if (!self) return;
            PortLatencyInfo info;
            info.port = entry.port;
            info.processName = entry.processName;
            info.pid = entry.pid;
            if (outcome == ProbeOutcome::Connected) {
                info.latencyMs = static_cast<double>(started->nsecsElapsed()) / 1000000.0;
                info.status = PortLatencyStatus::Online;
            } else {
                info.latencyMs = 0;
                info.status = PortLatencyStatus::Offline;
            }
            run->collected.append(info);
            self->probeNext(run);
        });
    });
}

void LocalAPILatencyService::finishRun(const std::shared_ptr<Run>& run) {
    setActivePortLatencies(run->collected);
    emit measurementFinished();
    if (run->done) run->done();
}

void LocalAPILatencyService::setActivePortLatencies(QList<PortLatencyInfo> list) {
    if (list == m_activePortLatencies) return;
    m_activePortLatencies = std::move(list);
    emit activePortLatenciesChanged();
}

}  // namespace vigil
