#include "services/LocalAIService.h"

#include "core/main_thread.h"
#include "core/observable.h"

namespace vigil {

namespace {
LocalAIService* g_shared = nullptr;
}

LocalAIService& LocalAIService::shared() {
    static LocalAIService* instance = [] {
        g_shared = new LocalAIService;
        g_shared->startPolling();
        return g_shared;
    }();
    return *instance;
}

bool LocalAIService::hasShared() { return g_shared != nullptr; }

LocalAIService::LocalAIService(QObject* parent) : QObject(parent) {}

void LocalAIService::startPolling() {
    m_timer = new QTimer(this);
    m_timer->setInterval(2000);
    connect(m_timer, &QTimer::timeout, this, [this] { runOnMain([this] { pollOnce(); }, this); });
    m_timer->start();
    runOnMain([this] { pollOnce(); }, this);
}

void LocalAIService::setActiveModels(const QList<LocalAIModel>& models) {
    m_activeModels = models;
    emit activeModelsChanged();
}

void LocalAIService::setDemoMode(bool on) { VIGIL_SET(m_demoMode, on, demoModeChanged); }

void LocalAIService::setBuildTurboEnabled(bool on) { VIGIL_SET(m_buildTurboEnabled, on, buildTurboEnabledChanged); }

QList<LocalAIModel> LocalAIService::sampleModels() {
    // Filled in with the server client; empty until then.
    return {};
}

void LocalAIService::ejectModel(const QString& name, std::function<void()> done) {
    QList<LocalAIModel> kept;
    for (const auto& m : m_activeModels)
        if (m.name != name) kept.append(m);
    setActiveModels(kept);
    if (done) done();
}

void LocalAIService::pollOnce() {
    if (m_demoMode) setActiveModels(sampleModels());
}

}  // namespace vigil
