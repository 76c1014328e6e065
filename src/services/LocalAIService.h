#pragma once
// The local AI workspace service: loaded models of the local model server and
// the demo (sample data) switch. One shared instance, polling every 2 s.
#include <QList>
#include <QObject>
#include <QTimer>

#include "services/LocalAIRecords.h"

namespace vigil {

class LocalAIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool demoMode READ demoMode WRITE setDemoMode NOTIFY demoModeChanged)
    Q_PROPERTY(bool buildTurboEnabled READ buildTurboEnabled WRITE setBuildTurboEnabled NOTIFY buildTurboEnabledChanged)
public:
    // Created on first use; starts the 2-second polling timer and one cycle at once.
    static LocalAIService& shared();
    static bool hasShared();

    const QList<LocalAIModel>& activeModels() const { return m_activeModels; }
    // Lists of records notify on every assignment.
    void setActiveModels(const QList<LocalAIModel>& models);

    bool demoMode() const { return m_demoMode; }
    void setDemoMode(bool on);
    bool buildTurboEnabled() const { return m_buildTurboEnabled; }
    void setBuildTurboEnabled(bool on);

    // The fixed sample models shown while demo mode is on.
    static QList<LocalAIModel> sampleModels();

    // One polling cycle (models first).
    void pollOnce();

signals:
    void activeModelsChanged();
    void demoModeChanged();
    void buildTurboEnabledChanged();

protected:
    explicit LocalAIService(QObject* parent = nullptr);
    void startPolling();

private:
    QList<LocalAIModel> m_activeModels;
    bool m_demoMode = true;
    bool m_buildTurboEnabled = false;
    QTimer* m_timer = nullptr;
};

}  // namespace vigil
