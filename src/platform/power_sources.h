#pragma once
// Power sources (batteries and mains adapters) as key/value descriptions.
//
// The Linux reader translates /sys/class/power_supply into the keys below,
// batteries first. The first system battery is named "InternalBattery-0".
// Integer values are QVariant ints (qlonglong when they do not fit), flags are
// bools and texts are QStrings.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace vigil {

using PowerSourceDescription = QVariantMap;

namespace PowerSourceKeys {
inline const QString Name = QStringLiteral("Name");
inline const QString Type = QStringLiteral("Type");
inline const QString TransportType = QStringLiteral("Transport Type");
inline const QString IsPresent = QStringLiteral("Is Present");
inline const QString CurrentCapacity = QStringLiteral("Current Capacity");   // integer
inline const QString MaxCapacity = QStringLiteral("Max Capacity");           // integer
inline const QString IsCharging = QStringLiteral("Is Charging");             // bool
inline const QString IsCharged = QStringLiteral("Is Charged");               // bool
inline const QString PowerSourceState = QStringLiteral("Power Source State"); // text
inline const QString TimeToEmpty = QStringLiteral("Time to Empty");          // minutes, -1 while unknown
inline const QString Voltage = QStringLiteral("Voltage");                    // millivolts
inline const QString Current = QStringLiteral("Current");                    // milliamperes, negative when discharging
}  // namespace PowerSourceKeys

namespace PowerSourceValues {
inline const QString InternalBatteryName = QStringLiteral("InternalBattery-0");
inline const QString InternalBatteryType = QStringLiteral("InternalBattery");
inline const QString BatteryPower = QStringLiteral("Battery Power");
inline const QString ACPower = QStringLiteral("AC Power");
inline const QString OffLine = QStringLiteral("Off Line");
}  // namespace PowerSourceValues

class PowerSources {
public:
    virtual ~PowerSources() = default;

    // One snapshot of every power source, batteries first. nullopt when the
    // platform offers no snapshot at all; an empty list when it has no source.
    virtual std::optional<QList<PowerSourceDescription>> snapshot() const = 0;

    // The process-wide reader (sysfs unless a test replaced it).
    static PowerSources& shared();
    static std::shared_ptr<PowerSources> sharedPointer();
    // Replaces the process-wide reader (tests); nullptr restores the sysfs one.
    static void setShared(std::shared_ptr<PowerSources> sources);
};

// Reads a power_supply class folder ("/sys/class/power_supply" or a fixture).
class SysfsPowerSources : public PowerSources {
public:
    explicit SysfsPowerSources(QString root = QStringLiteral("/sys/class/power_supply"));
    std::optional<QList<PowerSourceDescription>> snapshot() const override;

private:
    QString m_root;
};

// Reads an integer-valued key; nullopt when missing or not an integer.
std::optional<qint64> powerSourceInteger(const PowerSourceDescription& d, const QString& key);

}  // namespace vigil
