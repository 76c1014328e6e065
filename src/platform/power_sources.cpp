/*
 * Builds power-source descriptions from the supply folders under a root, one per subfolder with a
 * non-empty type file. System batteries come first as InternalBattery-0, -1 in folder-name order,
 * then device-scope batteries, then every other supply such as adapters. Whether any adapter is
 * online decides each battery's power state, and figures missing from a battery folder are derived
 * from its energy, charge, power and voltage counters. A process-wide instance is made on first
 * use under a mutex and can be replaced with setShared.
 */
#include "platform/power_sources.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <algorithm>
#include <limits>

namespace vigil {

namespace {

// Function-local statics, built on their first call.
QMutex& sourcesMutex() {
    static QMutex m;
    return m;
}
std::shared_ptr<PowerSources>& sourcesSlot() {
    static std::shared_ptr<PowerSources> s;
    return s;
}

QString readText(const QString& folder, const char* name) {
    QFile f(folder + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // At most 4096 bytes, trimmed so the trailing newline goes; a missing or unreadable file gives
    // empty text.
    return QString::fromUtf8(f.read(4096)).trimmed();
}

std::optional<qint64> readInteger(const QString& folder, const char* name) {
    const QString text = readText(folder, name);
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    // Text that is not a number gives nullopt, the same as a missing file.
    const qint64 v = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QVariant integerValue(qint64 v) {
    // Values within int range are stored as int, larger ones as long long; powerSourceInteger
    // accepts both.
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return QVariant(static_cast<int>(v));
    return QVariant(static_cast<qlonglong>(v));
}

qint64 saturatingMinutes(double minutes) {
    // Negative values and NaN fail this test and give -1, the still-calculating value; values
    // above int max are capped there.
    if (!(minutes >= 0)) return -1;
    if (minutes > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<qint64>(minutes);
}

struct Entry {
    QString name;
    QString folder;
    QString type;
    bool peripheral = false;
};

}  // namespace

std::optional<qint64> powerSourceInteger(const PowerSourceDescription& d, const QString& key) {
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    // Only integer variant types are read; any other type gives nullopt, and unsigned values above
    // qint64 max are capped at it.
    switch (it->typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            return it->toLongLong();
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong: {
            const qulonglong u = it->toULongLong();
            if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
            return static_cast<qint64>(u);
        }
        default:
            return std::nullopt;
    }
}

PowerSources& PowerSources::shared() { return *sharedPointer(); }

std::shared_ptr<PowerSources> PowerSources::sharedPointer() {
    QMutexLocker lock(&sourcesMutex());
    // After setShared(nullptr) the next call builds a fresh SysfsPowerSources.
    if (!sourcesSlot()) sourcesSlot() = std::make_shared<SysfsPowerSources>();
    return sourcesSlot();
}

void PowerSources::setShared(std::shared_ptr<PowerSources> sources) {
    QMutexLocker lock(&sourcesMutex());
    sourcesSlot() = std::move(sources);
}

SysfsPowerSources::SysfsPowerSources(QString root) : m_root(std::move(root)) {}

std::optional<QList<PowerSourceDescription>> SysfsPowerSources::snapshot() const {
    QDir dir(m_root);
    // A missing root gives nullopt, unlike an existing root with no supplies, which gives an empty
    // list.
    if (!dir.exists()) return std::nullopt;

    QList<Entry> batteries, peripherals, others;
    // Sorted by name, so the internal battery numbers follow name order.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        Entry e;
        e.name = name;
        e.folder = dir.filePath(name);
        e.type = readText(e.folder, "type");
        // A folder with no type is left out entirely.
        if (e.type.isEmpty()) continue;
        if (e.type == QLatin1String("Battery")) {
            // Batteries of attached devices (mice, headsets) carry scope "Device".
            e.peripheral = readText(e.folder, "scope") == QLatin1String("Device");
            (e.peripheral ? peripherals : batteries).append(e);
        } else {
            others.append(e);
        }
    }

    // Mains state: any adapter online means mains power.
    bool anyAdapter = false;
    bool adapterOnline = false;
    for (const Entry& e : others) {
        // Mains and any type starting with USB count as adapters.
        if (e.type == QLatin1String("Mains") || e.type.startsWith(QLatin1String("USB"))) {
            anyAdapter = true;
            // A missing or unreadable online file counts as offline.
            if (readInteger(e.folder, "online").value_or(0) == 1) adapterOnline = true;
        }
    }

    QList<PowerSourceDescription> out;
    int systemIndex = 0;
    auto describeBattery = [&](const Entry& e, bool system) {
        PowerSourceDescription d;
        // systemIndex advances only for system batteries, so device batteries keep their folder
        // names and leave no gaps.
        d.insert(PowerSourceKeys::Name, system ? QStringLiteral("InternalBattery-%1").arg(systemIndex++) : e.name);
        d.insert(PowerSourceKeys::Type, system ? PowerSourceValues::InternalBatteryType : QStringLiteral("Accessory"));
        d.insert(PowerSourceKeys::TransportType, system ? QStringLiteral("Internal") : QStringLiteral("USB"));
        // A missing present file counts as present.
        d.insert(PowerSourceKeys::IsPresent, readInteger(e.folder, "present").value_or(1) != 0);

        const auto capacity = readInteger(e.folder, "capacity");
        const auto energyNow = readInteger(e.folder, "energy_now");
        const auto energyFull = readInteger(e.folder, "energy_full");
        const auto chargeNow = readInteger(e.folder, "charge_now");
        const auto chargeFull = readInteger(e.folder, "charge_full");
        // Capacities are given as a percentage of 100, as readers of the
        // description expect; without a capacity file the percentage comes
        // from the energy or charge counters.
        auto percentOf = [](qint64 now, qint64 full) -> qint64 {
            // Clamped to 0..100 and rounded; e.g. 30000000 of 60000000 gives 50, and a full value
            // of 0 or less gives 0.
            if (full <= 0 || now < 0) return 0;
            const double pct = static_cast<double>(now) * 100.0 / static_cast<double>(full);
            return static_cast<qint64>(std::lround(std::clamp(pct, 0.0, 100.0)));
        };
        // The capacity file wins over energy, which wins over charge; with none of them no
        // capacity keys are written.
        if (capacity) {
            d.insert(PowerSourceKeys::CurrentCapacity, integerValue(*capacity));
            d.insert(PowerSourceKeys::MaxCapacity, 100);
        } else if (energyNow && energyFull) {
            d.insert(PowerSourceKeys::CurrentCapacity, integerValue(percentOf(*energyNow, *energyFull)));
            d.insert(PowerSourceKeys::MaxCapacity, 100);
        } else if (chargeNow && chargeFull) {
            d.insert(PowerSourceKeys::CurrentCapacity, integerValue(percentOf(*chargeNow, *chargeFull)));
            d.insert(PowerSourceKeys::MaxCapacity, 100);
        }

        const QString status = readText(e.folder, "status");
        const bool discharging = status == QLatin1String("Discharging");
        d.insert(PowerSourceKeys::IsCharging, status == QLatin1String("Charging"));
        d.insert(PowerSourceKeys::IsCharged, status == QLatin1String("Full"));

        QString state;
        // An online adapter means AC power; otherwise discharging, or adapters that are all
        // offline, mean battery power.
        if (adapterOnline) state = PowerSourceValues::ACPower;
        else if (discharging || anyAdapter) state = PowerSourceValues::BatteryPower;
        else state = PowerSourceValues::ACPower;  // charging or full without adapter info
        d.insert(PowerSourceKeys::PowerSourceState, state);

        // Voltage in mV and current in mA; the kernel gives micro-units.
        const auto voltageUV = readInteger(e.folder, "voltage_now");
        auto currentUA = readInteger(e.folder, "current_now");
        const auto powerUW = readInteger(e.folder, "power_now");
        // Integer division truncates: 12345678 µV becomes 12345 mV.
        if (voltageUV) d.insert(PowerSourceKeys::Voltage, integerValue(*voltageUV / 1000));
        // Derived only when current_now is missing; e.g. 15000000 µW over 12000000 µV is 1.25 A,
        // 1250000 µA, later 1250 mA. The clamp keeps the cast in range.
        if (!currentUA && powerUW && voltageUV && *voltageUV > 0) {
            // I = P / U; µW / µV = A, times 10^6 for µA.
            const double amps = static_cast<double>(*powerUW) / static_cast<double>(*voltageUV);
            currentUA = static_cast<qint64>(std::clamp(amps * 1e6, -1e15, 1e15));
        }
        if (currentUA) {
            qint64 mA = *currentUA / 1000;
            // The sign comes from the status, not the kernel: negative only while discharging.
            if (mA < 0) mA = -mA;
            d.insert(PowerSourceKeys::Current, integerValue(discharging ? -mA : mA));
        }

        // Stays 0 when the battery is not discharging.
        qint64 minutes = 0;
        if (discharging) {
            minutes = -1;  // still calculating
            if (const auto tte = readInteger(e.folder, "time_to_empty_now"); tte && *tte > 0) {
                // Seconds to minutes, e.g. 5400 becomes 90.
                minutes = *tte / 60;
            } else if (energyNow && powerUW && *powerUW != 0) {
                // Energy over power is hours, times 60 for minutes; e.g. 30000000 over 15000000
                // gives 120.
                minutes = saturatingMinutes(static_cast<double>(*energyNow) / std::abs(static_cast<double>(*powerUW)) * 60.0);
            } else if (chargeNow && currentUA && *currentUA != 0) {
                // Charge over current works the same way, using the derived current when
                // current_now was missing.
                minutes = saturatingMinutes(static_cast<double>(*chargeNow) / std::abs(static_cast<double>(*currentUA)) * 60.0);
            }
        }
        d.insert(PowerSourceKeys::TimeToEmpty, integerValue(minutes));
        out.append(d);
    };

    for (const Entry& e : batteries) describeBattery(e, true);
    for (const Entry& e : peripherals) describeBattery(e, false);
    for (const Entry& e : others) {
        PowerSourceDescription d;
        d.insert(PowerSourceKeys::Name, e.name);
        d.insert(PowerSourceKeys::Type, e.type);
        d.insert(PowerSourceKeys::IsPresent, true);
        // These supplies are always present; online equal to 1 means AC power, anything else
        // OffLine.
        const bool online = readInteger(e.folder, "online").value_or(0) == 1;
        d.insert(PowerSourceKeys::PowerSourceState, online ? PowerSourceValues::ACPower : PowerSourceValues::OffLine);
        out.append(d);
    }
    return out;
}

}  // namespace vigil
