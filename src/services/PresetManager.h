#pragma once
// Applies performance presets: marks the preset active, runs its routine of
// status lines and shell commands on the shared shell runner, turns a failure
// into an error line and refreshes a short battery text.
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "services/PerformancePreset.h"
#include "services/WorkspacePersona.h"

namespace vigil {

class PresetManager : public QObject {
    Q_OBJECT
    // Every assignment of these four announces itself, changed or not.
    Q_PROPERTY(vigil::PerformancePreset activePreset READ activePreset NOTIFY activePresetChanged)
    Q_PROPERTY(bool isExecuting READ isExecuting NOTIFY isExecutingChanged)
    Q_PROPERTY(QString currentStatus READ currentStatus NOTIFY currentStatusChanged)
    Q_PROPERTY(QString batteryStatus READ batteryStatus NOTIFY batteryStatusChanged)
public:
    // The one manager, created on first use (main thread), never destroyed.
    static PresetManager& shared();

    PerformancePreset activePreset() const { return m_activePreset; }
    bool isExecuting() const { return m_isExecuting; }
    QString currentStatus() const { return m_currentStatus; }
    QString batteryStatus() const { return m_batteryStatus; }
    // No power assertion is ever taken: always 0.
    quint32 sleepAssertionID() const { return m_sleepAssertionID; }

    // Applies a preset. Returns at once; the routine goes on through the event
    // loop while its commands run on the shell runner. Never fails: a failure
    // ends as an "Error: " status line. finished (optional) runs at the end.
    // A second call while one runs is not refused: both routines run side by side.
    void applyPreset(PerformancePreset preset, std::function<void()> finished = {});

    // Recomputes batteryStatus from the first power source.
    void updateBatteryStatus();

    // "<Current Capacity>%" of the first source, else "100%".
    static QString batteryText(const std::optional<QList<QVariantMap>>& sources);

    // The search lines and command prefixes of the routines.
    static const QString kCompilerSearch;
    static const QString kDaemonSearch;
    static const QString kBuildToolSearch;
    static const QString kBackgroundSearch;
    static const QString kRenderEngineSearch;
    static const QString kFullPauseSearch;
    static const QString kFullResumeSearch;
    static const QString kKeepAwakeLine;

    // A search's output turned into the process ids a step acts on, in order:
    // blank and non-numeric lines are skipped, and so are ids below 2 and this
    // application's own id.
    static QList<qint64> processIdsFromSearch(const QString& output);

signals:
    void activePresetChanged();
    void isExecutingChanged();
    void currentStatusChanged();
    void batteryStatusChanged();
    // After a routine ended and the battery text was refreshed.
    void presetFinished(vigil::PerformancePreset preset);

protected:
    explicit PresetManager(QObject* parent = nullptr);

private:
    friend class PresetRoutineRun;
    struct Step;
    using Routine = QList<Step>;

    void setActivePreset(PerformancePreset p);
    void setIsExecuting(bool on);
    void setCurrentStatus(const QString& text);
    void setBatteryStatus(const QString& text);

    static Routine routineFor(PerformancePreset preset);
    static Routine applyInferenceMax();
    static Routine applyLocalTraining();
    static Routine applyCompileMax();
    static Routine applyCreativeMax();
    static Routine applyGameMode();
    static Routine applyEcoDev();
    static Routine applyVanillaMac();

    PerformancePreset m_activePreset = PerformancePreset::vanillaMac;
    bool m_isExecuting = false;
    QString m_currentStatus = QStringLiteral("Idle");
    QString m_batteryStatus = QStringLiteral("Unknown");
    quint32 m_sleepAssertionID = 0;
};

}  // namespace vigil
