#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <cmath>
#include <limits>
#include <optional>

#include "core/console_line.h"
#include "core/serial_worker.h"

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

// What the GUI thread hands to the writer: the newest values and how many
// hand-overs there were. A write takes the newest values, so a burst of
// changes costs one or two writes and the last value always wins.
struct Settings::WriteQueue {
    QMutex mutex;
    QVariantMap latest;
    quint64 handedOver = 0;
    quint64 written = 0;
    bool writable = true;
    bool lastWriteOk = true;
    std::function<void()> observer;
};

namespace {

// Rewrites the file with exactly these values. QSettings writes through a
// temporary file that it renames over the old one, so a reader (or a crash)
// sees the old file or the new one, never half of one.
bool writeSettingsFile(const QString& path, const QVariantMap& values) {
    QSettings file(path, QSettings::IniFormat);
    file.clear();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) file.setValue(it.key(), it.value());
    file.sync();
    return file.status() == QSettings::NoError;
}

// A free name beside path for a file moved aside: "<name>.bad", else
// "<name>.1.bad" ... "<name>.99.bad"; when all are taken, "<name>.bad" is
// replaced (the oldest evidence of a bad file goes first).
QString asideName(const QString& path, bool& replace) {
    replace = false;
    const QString first = path + QStringLiteral(".bad");
    if (!QFileInfo::exists(first)) return first;
    for (int n = 1; n < 100; ++n) {
        const QString candidate = path + QStringLiteral(".%1.bad").arg(n);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
    replace = true;
    return first;
}

}  // namespace

Settings& Settings::shared() {
    static Settings* store = [] {
        auto* s = new Settings(defaultSettingsPath());
        // The shared store lives to the end: what is on its way is written
        // when the application object goes, also without aboutToQuit.
        qAddPostRoutine([] { Settings::shared().flush(); });
        return s;
    }();
    return *store;
}

Settings::Settings(const QString& filePath, QObject* parent)
    : QObject(parent),
      m_path(filePath),
      m_queue(std::make_shared<WriteQueue>()),
      m_writer(std::make_unique<SerialWorker>(QStringLiteral("settings-writer"))) {
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    load();
    hookQuit();
}

Settings::~Settings() { flush(); }

namespace {

// Why a file of at most MaxFileBytes is no settings file, or empty when it
// reads as one: an INI file is text, so a NUL byte or bytes that are no UTF-8
// mean something else was written there (or the file was damaged).
QString unreadableReason(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};  // missing or unreadable: nothing to keep
    const QByteArray bytes = f.readAll();
    if (bytes.contains('\0')) return QStringLiteral("holds NUL bytes");
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(bytes));
    if (utf8.hasError()) return QStringLiteral("is not UTF-8 text");
    return {};
}

}  // namespace

void Settings::load() {
    const QFileInfo info(m_path);
    if (!info.exists()) return;
    if (info.size() > MaxFileBytes) {
        moveAside(QStringLiteral("larger than 1 MiB"));
        return;
    }
    QString reason = unreadableReason(m_path);
    QVariantMap values;
    if (reason.isEmpty()) {
        const QSettings file(m_path, QSettings::IniFormat);
        for (const QString& key : file.allKeys()) values.insert(key, file.value(key));
        if (file.status() == QSettings::FormatError) reason = QStringLiteral("is malformed");
    }
    if (!reason.isEmpty()) {
        moveAside(reason);
        return;
    }
    m_values = values;
}

// Keeps the user's file whole: it goes aside under a free ".bad" name and the
// store starts on the defaults; when it cannot be moved, nothing is written
// over it.
void Settings::moveAside(const QString& reason) {
    const QString what = QStringLiteral("Settings file ") + reason + QStringLiteral(", starting on defaults; ");
    bool replace = false;
    const QString aside = asideName(m_path, replace);
    if (replace) QFile::remove(aside);
    if (QFile::rename(m_path, aside)) {
        m_movedAside = aside;
        consoleLine(what + QStringLiteral("moved aside to ") + aside);
    } else {
        m_queue->writable = false;
        consoleLine(what + QStringLiteral("could not move it aside: ") + m_path);
    }
}

void Settings::hookQuit() {
    if (m_syncsAtQuit) return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
        m_syncsAtQuit = true;
    }
}

QVariant Settings::value(const QString& key) const { return m_values.value(key, defaultValue(key)); }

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
bool Settings::contains(const QString& key) const { return m_values.contains(key); }

void Settings::setValue(const QString& key, const QVariant& value) {
    m_values.insert(key, value);
    sync();
    emit valueChanged(key, value);
}

void Settings::setValueDeferred(const QString& key, const QVariant& value) {
    hookQuit();  // a store made before the application object
    m_values.insert(key, value);
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        QTimer::singleShot(m_flushIntervalMs, this, &Settings::sync);
    }
    emit valueChanged(key, value);
}

void Settings::sync() {
    m_flushScheduled = false;
    {
        QMutexLocker lock(&m_queue->mutex);
        if (!m_queue->writable) return;
        m_queue->latest = m_values;
        ++m_queue->handedOver;
    }
    m_writer->post([queue = m_queue, path = m_path] {
        QMutexLocker lock(&queue->mutex);
        if (queue->written == queue->handedOver) return;  // a later job already wrote these
        const QVariantMap values = queue->latest;
        const quint64 generation = queue->handedOver;
        lock.unlock();
        const bool ok = writeSettingsFile(path, values);
        lock.relock();
        queue->written = generation;
        queue->lastWriteOk = ok;
        const std::function<void()> observer = queue->observer;
        lock.unlock();
        if (observer) observer();
    });
}

bool Settings::flush() {
    if (m_flushScheduled) sync();
    m_writer->waitForIdle();
    QMutexLocker lock(&m_queue->mutex);
    return m_queue->writable && m_queue->lastWriteOk;
}

void Settings::remove(const QString& key) {
    m_values.remove(key);
    sync();
    emit valueChanged(key, defaultValue(key));
}

QString Settings::filePath() const { return m_path; }

void Settings::setWriteObserver(std::function<void()> observer) {
    QMutexLocker lock(&m_queue->mutex);
    m_queue->observer = std::move(observer);
}

}  // namespace vigil
