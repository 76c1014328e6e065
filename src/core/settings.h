#pragma once
// Persisted user settings: one table of keys and defaults, stored with QSettings.
// setValue() writes the file at once; setValueDeferred() keeps the value in memory
// (readers see it at once) and writes pending values together a few seconds later
// and when the application quits.
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace vigil {

namespace SettingKeys {
inline const QString ShowFullProcessPath = QStringLiteral("showFullProcessPath");
inline const QString AdvancedMode = QStringLiteral("advancedMode");
inline const QString CpuAlertThreshold = QStringLiteral("cpuAlertThreshold");
inline const QString WorkspacePersona = QStringLiteral("workspacePersona");
inline const QString HasCompletedOnboardingTour = QStringLiteral("hasCompletedOnboardingTour");
inline const QString ShowOnboardingTour = QStringLiteral("showOnboardingTour");
inline const QString OnboardingTourStep = QStringLiteral("onboardingTourStep");
inline const QString SmartPauseEnabled = QStringLiteral("smartPauseEnabled");
inline const QString AppTheme = QStringLiteral("appTheme");
inline const QString BaselineCpuUsage = QStringLiteral("baselineCpuUsage");
inline const QString BaselineTemp = QStringLiteral("baselineTemp");
// Public-IP echo service (HTTPS GET, plain-text reply) and its time-out.
inline const QString PublicIPServiceURL = QStringLiteral("publicIPServiceURL");
inline const QString PublicIPTimeoutMs = QStringLiteral("publicIPTimeoutMs");
}  // namespace SettingKeys

struct SettingDefinition {
    QString key;
    QVariant defaultValue;
};

class Settings : public QObject {
    Q_OBJECT
public:
    // The process-wide store. Its file is $VIGILOMETER_SETTINGS_FILE when set,
    // otherwise <XDG config>/vigilometer/settings.ini.
    static Settings& shared();

    // A store on an explicit file (tests).
    explicit Settings(const QString& filePath, QObject* parent = nullptr);

    // The table of every known key with its default.
    static const QList<SettingDefinition>& definitions();
    static QVariant defaultValue(const QString& key);

    QVariant value(const QString& key) const;
    bool boolValue(const QString& key) const;
    // Rounded; a value that is no finite number gives the key's default, one
    // beyond int's range the nearest int.
    int intValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    QString stringValue(const QString& key) const;
    bool contains(const QString& key) const;

    // Writes and syncs; emits valueChanged on every write.
    void setValue(const QString& key, const QVariant& value);
    // Stores the value (readers see it at once) without writing the file now:
    // pending values are written together after deferredFlushIntervalMs(), on
    // sync() and when the application quits. For values that change every
    // second. Emits valueChanged on every write.
    void setValueDeferred(const QString& key, const QVariant& value);
    int deferredFlushIntervalMs() const { return m_flushIntervalMs; }
    void setDeferredFlushIntervalMs(int ms) { m_flushIntervalMs = ms; }
    // Writes pending values to the file now.
    void sync();
    void remove(const QString& key);

    QString filePath() const;

signals:
    void valueChanged(const QString& key, const QVariant& value);

private:
    std::unique_ptr<QSettings> m_store;
    QVariantMap m_pending;  // deferred values not yet handed to the store
    bool m_flushScheduled = false;
    int m_flushIntervalMs = 10000;
    bool m_syncsAtQuit = false;
};

}  // namespace vigil
