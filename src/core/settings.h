#pragma once
// Persisted user settings: one table of keys and defaults, stored in an INI
// file. The values live in memory (readers see a write at once); the file is
// rewritten whole on a writer thread of its own, atomically (temporary file
// and rename), so the GUI thread never waits for it. setValue() hands the
// values to the writer at once; setValueDeferred() a few seconds later. What
// is still on its way is written before the application quits.
//
// A file that is no settings file is not read: larger than MaxFileBytes, not
// text (NUL bytes, not UTF-8) or malformed as INI (damaged or overwritten by
// something else). The store starts on the defaults, says so in one console
// line and moves the file aside (same folder, ".bad" suffix) before it writes
// its own, so the user's bytes are never written over.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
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

class SerialWorker;

class Settings : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxFileBytes = 1024 * 1024;

    // The process-wide store. Its file is $VIGILOMETER_SETTINGS_FILE when set,
    // otherwise <XDG config>/vigilometer/settings.ini.
    static Settings& shared();

    // A store on an explicit file (tests).
    // Reads the file (unless it is no settings file, see above); writes nothing.
    explicit Settings(const QString& filePath, QObject* parent = nullptr);
    // Waits for the values on their way to the file.
    ~Settings() override;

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

    // Stores the value and hands all values to the writer now; emits
    // valueChanged on every write.
    void setValue(const QString& key, const QVariant& value);
    // Stores the value (readers see it at once) without starting a file write:
    // the values go to the writer after deferredFlushIntervalMs(), on sync()
    // and when the application quits. For values that change every second.
    // Emits valueChanged on every write.
    void setValueDeferred(const QString& key, const QVariant& value);
    int deferredFlushIntervalMs() const { return m_flushIntervalMs; }
    void setDeferredFlushIntervalMs(int ms) { m_flushIntervalMs = ms; }
    // Hands the values to the writer now (does not wait).
    void sync();
    // Hands the values to the writer and waits until the file holds them
    // (quit, tests). False when the file could not be written.
    bool flush();
    void remove(const QString& key);

    QString filePath() const;
    // Where a file that was no settings file went; empty when none was moved.
    QString movedAsidePath() const { return m_movedAside; }

    // Called on the writer thread after each write of the file (tests).
    void setWriteObserver(std::function<void()> observer);

signals:
    void valueChanged(const QString& key, const QVariant& value);

private:
    struct WriteQueue;
    void load();
    void moveAside(const QString& reason);
    void hookQuit();

    QString m_path;
    QVariantMap m_values;  // every stored value, deferred ones included
    QString m_movedAside;
    std::shared_ptr<WriteQueue> m_queue;
    std::unique_ptr<SerialWorker> m_writer;
    bool m_flushScheduled = false;
    int m_flushIntervalMs = 10000;
    bool m_syncsAtQuit = false;
};

}  // namespace vigil
