#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <limits>
#include <optional>

namespace vigil {

const QList<SettingDefinition>& Settings::definitions() {
    static const QList<SettingDefinition> table = {
        {SettingKeys::ShowFullProcessPath, false},
        {SettingKeys::AdvancedMode, false},
        {SettingKeys::CpuAlertThreshold, 90.0},
        {SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer")},
        {SettingKeys::HasCompletedOnboardingTour, false},
        {SettingKeys::ShowOnboardingTour, false},
        {SettingKeys::OnboardingTourStep, 0},
        {SettingKeys::SmartPauseEnabled, false},
        {SettingKeys::AppTheme, QStringLiteral("Standard")},
        {SettingKeys::BaselineCpuUsage, 0.0},
        {SettingKeys::BaselineTemp, 0.0},
        {SettingKeys::PublicIPServiceURL, QStringLiteral("https://api.ipify.org")},
        {SettingKeys::PublicIPTimeoutMs, 10000},
    };
    return table;
}

QVariant Settings::defaultValue(const QString& key) {
    for (const auto& d : definitions())
        if (d.key == key) return d.defaultValue;
    return {};
}

static QString defaultSettingsPath() {
    const QByteArray overridePath = qgetenv("VIGILOMETER_SETTINGS_FILE");
    if (!overridePath.isEmpty()) return QString::fromLocal8Bit(overridePath);
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/vigilometer/settings.ini");
}

Settings& Settings::shared() {
    static Settings* store = new Settings(defaultSettingsPath());
    return *store;
}

Settings::Settings(const QString& filePath, QObject* parent) : QObject(parent) {
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_store = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

QVariant Settings::value(const QString& key) const {
    auto pending = m_pending.constFind(key);
    if (pending != m_pending.constEnd()) return pending.value();
    return m_store->value(key, defaultValue(key));
}

bool Settings::boolValue(const QString& key) const { return value(key).toBool(); }
namespace {
// A stored figure as a whole number: nothing or no finite number (a
// hand-edited file) gives nullopt; others are rounded and kept in int's range.
std::optional<int> wholeNumber(const QVariant& v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    const double rounded = std::round(d);
    if (rounded <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (rounded >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(rounded);
}
}  // namespace

int Settings::intValue(const QString& key) const {
    if (const auto n = wholeNumber(value(key))) return *n;
    return wholeNumber(defaultValue(key)).value_or(0);
}
double Settings::doubleValue(const QString& key) const {
    bool ok = false;
    const double d = value(key).toDouble(&ok);
    return ok ? d : 0.0;
}
QString Settings::stringValue(const QString& key) const { return value(key).toString(); }
bool Settings::contains(const QString& key) const { return m_pending.contains(key) || m_store->contains(key); }

void Settings::setValue(const QString& key, const QVariant& value) {
    m_pending.remove(key);
    m_store->setValue(key, value);
    m_store->sync();
    emit valueChanged(key, value);
}

void Settings::setValueDeferred(const QString& key, const QVariant& value) {
    // The quit hook covers values stored after the last scheduled write.
    if (!m_syncsAtQuit) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            connect(app, &QCoreApplication::aboutToQuit, this, &Settings::sync);
            m_syncsAtQuit = true;
        }
    }
    m_pending.insert(key, value);
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        QTimer::singleShot(m_flushIntervalMs, this, &Settings::sync);
    }
    emit valueChanged(key, value);
}

void Settings::sync() {
    m_flushScheduled = false;
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) m_store->setValue(it.key(), it.value());
    m_pending.clear();
    m_store->sync();
}

void Settings::remove(const QString& key) {
    m_pending.remove(key);
    m_store->remove(key);
    m_store->sync();
    emit valueChanged(key, defaultValue(key));
}

QString Settings::filePath() const { return m_store->fileName(); }

}  // namespace vigil
