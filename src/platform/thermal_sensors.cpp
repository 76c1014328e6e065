/*
 * Lists a machine's temperature sensors from a sysfs-style tree, using its class/hwmon chips and
 * class/thermal zones. Each sensor gets a key picked from its chip and label or its zone type, a
 * display name built from that key, and a closure that rereads its millidegree file each time it
 * is called. The list is ordered by key rank, and within a rank hwmon sensors come before zones,
 * in directory order. One shared source sits in a mutex-guarded static slot; it is created on
 * first use as a SysfsThermalSource unless setShared put another one there.
 */
#include "platform/thermal_sensors.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace vigil {

namespace {

// Uses a single read of at most 256 bytes, so longer files are cut short. Returns an empty array
// when the open or read fails or the file is empty. The trimming removes the trailing newline that
// sysfs values carry.
QByteArray readSmall(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return {};
    return QByteArray(buf, static_cast<int>(n)).trimmed();
}

// Millidegrees to °C; nullopt when the file is missing or not a number.
std::optional<double> readMillidegrees(const QString& path) {
    const QByteArray text = readSmall(path);
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    // Only a whole integer parses: "45500" gives 45.5 °C, while "45.5" or "n/a" gives nullopt.
    const qlonglong v = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<double>(v) / 1000.0;
}

// Any key not listed here gets an empty word.
QString classWord(const QString& key) {
    if (key == QLatin1String("Tp09")) return QStringLiteral("SoC package");
    if (key == QLatin1String("Tp01")) return QStringLiteral("Processor die");
    if (key == QLatin1String("Tg05")) return QStringLiteral("Graphics");
    if (key == QLatin1String("Ts01")) return QStringLiteral("SSD");
    if (key == QLatin1String("Ta01")) return QStringLiteral("Ambient");
    return {};
}

// With key "Tp09" and origin "coretemp: Package id 0" the result is "SoC package Tp09 (coretemp:
// Package id 0)". An empty key gives the origin alone.
QString productName(const QString& key, const QString& origin) {
    if (key.isEmpty()) return origin;
    return classWord(key) + QLatin1Char(' ') + key + QStringLiteral(" (") + origin + QLatin1Char(')');
}

// Folder entries in natural order (hwmon2 before hwmon10).
QStringList naturalEntries(const QString& folder, const QString& prefix) {
    QDir dir(folder);
    QStringList names = dir.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    // A suffix that is not a number counts as 0, and ties are broken by plain string order. So
    // "hwmon2" sorts before "hwmon10" because 2 < 10, where a string sort would put it after.
    auto number = [&prefix](const QString& n) { return n.mid(prefix.size()).toLongLong(); };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const qlonglong na = number(a), nb = number(b);
        return na != nb ? na < nb : a < b;
    });
    return names;
}

// The mutex and slot are function-local statics, so each one is built once on first use, even
// under concurrent calls.
QMutex& sourceMutex() {
    static QMutex m;
    return m;
}
std::shared_ptr<ThermalServiceSource>& sourceSlot() {
    static std::shared_ptr<ThermalServiceSource> s;
    return s;
}

}  // namespace

// Later callers get the same pointer. After setShared(nullptr), the next call creates a fresh
// default source.
std::shared_ptr<ThermalServiceSource> ThermalServiceSource::sharedPointer() {
    QMutexLocker lock(&sourceMutex());
    if (!sourceSlot()) sourceSlot() = std::make_shared<SysfsThermalSource>();
    return sourceSlot();
}

void ThermalServiceSource::setShared(std::shared_ptr<ThermalServiceSource> source) {
    QMutexLocker lock(&sourceMutex());
    sourceSlot() = std::move(source);
}

SysfsThermalSource::SysfsThermalSource(QString sysRoot) : m_root(std::move(sysRoot)) {}

// Chip and label are compared in lower case, and CPU chips are checked first. For k10temp, label
// "Tccd1" gives "Tp01" while "Tctl" gives "Tp09". Any chip name that contains "gpu" also counts as
// graphics.
QString SysfsThermalSource::keyForHwmon(const QString& chip, const QString& label) {
    const QString c = chip.toLower();
    const QString l = label.toLower();
    static const QSet<QString> cpuChips = {QStringLiteral("coretemp"), QStringLiteral("k10temp"),
                                           QStringLiteral("k8temp"), QStringLiteral("zenpower"),
                                           QStringLiteral("cpu_thermal"), QStringLiteral("soc_thermal"),
                                           QStringLiteral("x86_pkg_temp"), QStringLiteral("cpu-thermal"),
                                           QStringLiteral("via_cputemp")};
    static const QSet<QString> gpuChips = {QStringLiteral("amdgpu"), QStringLiteral("radeon"),
                                           QStringLiteral("nouveau"), QStringLiteral("i915"),
                                           QStringLiteral("xe"), QStringLiteral("nvidia")};
    static const QSet<QString> driveChips = {QStringLiteral("nvme"), QStringLiteral("drivetemp")};
    if (cpuChips.contains(c)) {
        if (l.startsWith(QLatin1String("core")) || l.startsWith(QLatin1String("tccd")))
            return QStringLiteral("Tp01");
        return QStringLiteral("Tp09");  // package, Tctl/Tdie or an unlabelled single channel
    }
    if (gpuChips.contains(c) || c.contains(QLatin1String("gpu"))) return QStringLiteral("Tg05");
    if (driveChips.contains(c)) return QStringLiteral("Ts01");
    if (c == QLatin1String("acpitz")) return QStringLiteral("Ta01");
    return {};
}

// The checks run in order, so a type containing both "soc" and "gpu" gets "Tp09". Only an exact
// "acpitz" maps to "Ta01".
QString SysfsThermalSource::keyForThermalZone(const QString& type) {
    const QString t = type.toLower();
    if (t == QLatin1String("x86_pkg_temp") || t.contains(QLatin1String("cpu")) || t.contains(QLatin1String("soc")) ||
        t.contains(QLatin1String("package")))
        return QStringLiteral("Tp09");
    if (t.contains(QLatin1String("gpu"))) return QStringLiteral("Tg05");
    if (t.contains(QLatin1String("nvme")) || t.contains(QLatin1String("ssd")) || t.contains(QLatin1String("disk")))
        return QStringLiteral("Ts01");
    if (t == QLatin1String("acpitz")) return QStringLiteral("Ta01");
    return {};
}

std::optional<QList<ThermalService>> SysfsThermalSource::copyServices() const {
    const QString hwmonRoot = m_root + QStringLiteral("/class/hwmon");
    const QString thermalRoot = m_root + QStringLiteral("/class/thermal");
    const bool haveHwmon = QFileInfo(hwmonRoot).isDir();
    const bool haveThermal = QFileInfo(thermalRoot).isDir();
    // nullopt means neither class folder exists. A tree that has the folders but no sensors yields
    // an empty list instead.
    if (!haveHwmon && !haveThermal) return std::nullopt;

    // Collected with their key, then ordered by class. The reader answers a
    // request with the first service whose name carries the requested key or
    // any alternate key; storage sensors come first because no other request
    // matches their names, so a drive's request finds the drive itself and
    // the processor package leads for every other request.
    QList<std::pair<QString, ThermalService>> found;
    static const QRegularExpression inputName(QStringLiteral("^temp(\\d+)_input$"));
    if (haveHwmon) {
        for (const QString& hw : naturalEntries(hwmonRoot, QStringLiteral("hwmon"))) {
            const QString folder = hwmonRoot + QLatin1Char('/') + hw;
            QString chip = QString::fromUtf8(readSmall(folder + QStringLiteral("/name")));
            // An unreadable or empty name file falls back to the folder's name, for example
            // "hwmon3".
            if (chip.isEmpty()) chip = hw;
            QStringList inputs = QDir(folder).entryList({QStringLiteral("temp*_input")}, QDir::Files | QDir::System);
            // Channels are sorted by number, so temp2_input comes before temp10_input.
            std::sort(inputs.begin(), inputs.end(), [](const QString& a, const QString& b) {
                return inputName.match(a).captured(1).toInt() < inputName.match(b).captured(1).toInt();
            });
            for (const QString& input : inputs) {
                const auto m = inputName.match(input);
                // The glob also admits names without a channel number, and the regex drops them.
                if (!m.hasMatch()) continue;
                const QString label = QString::fromUtf8(
                    readSmall(folder + QStringLiteral("/temp") + m.captured(1) + QStringLiteral("_label")));
                // For example "coretemp: Core 0", or just the chip when the channel has no label.
                const QString origin = label.isEmpty() ? chip : chip + QStringLiteral(": ") + label;
                const QString path = folder + QLatin1Char('/') + input;
                const QString key = keyForHwmon(chip, label);
                // The path is captured by value, so the closure reads the file fresh on every
                // call. It yields nullopt if the sensor has since disappeared or reads as nothing.
                found.append({key, ThermalService{productName(key, origin),
                                                  [path]() { return readMillidegrees(path); }}});
            }
        }
    }
    if (haveThermal) {
        for (const QString& zone : naturalEntries(thermalRoot, QStringLiteral("thermal_zone"))) {
            const QString folder = thermalRoot + QLatin1Char('/') + zone;
            const QString type = QString::fromUtf8(readSmall(folder + QStringLiteral("/type")));
            // A zone without a readable type is named after its folder, for example
            // "thermal_zone0".
            const QString origin = type.isEmpty() ? zone : type;
            const QString path = folder + QStringLiteral("/temp");
            const QString key = keyForThermalZone(type);
            found.append({key, ThermalService{productName(key, origin),
                                              [path]() { return readMillidegrees(path); }}});
        }
    }
    auto rank = [](const QString& key) {
        static const QStringList order = {QStringLiteral("Ts01"), QStringLiteral("Tp09"), QStringLiteral("Tp01"),
                                          QStringLiteral("Tg05"), QStringLiteral("Ta01")};
        const int i = order.indexOf(key);
        // Keys not in the list, including the empty key, rank last at 5.
        return i < 0 ? order.size() : i;
    };
    // A stable sort keeps discovery order within each rank.
    std::stable_sort(found.begin(), found.end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    QList<ThermalService> services;
    services.reserve(found.size());
    for (auto& f : found) services.append(std::move(f.second));
    return services;
}

}  // namespace vigil
