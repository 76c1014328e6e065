#pragma once
// Temperature sensors as a list of named services.
//
// The Linux reader walks /sys/class/hwmon and /sys/class/thermal. Each sensor
// becomes a service whose product name carries the class it stands for, with
// the key the temperature reader looks for:
//   processor package / SoC  -> "Tp09"      processor core / die -> "Tp01"
//   graphics                 -> "Tg05"      SSD / NVMe / drive   -> "Ts01"
//   ambient / ACPI zone      -> "Ta01"      anything else        -> no key
// e.g. "SoC package Tp09 (coretemp: Package id 0)". Services are listed by
// class, storage first, then in the order above (package, core, graphics,
// ambient, others), sensors of one class in sysfs order.
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vigil {

struct ThermalService {
    std::optional<QString> product;                   // absent: the service has no name
    std::function<std::optional<double>()> readEvent; // °C; nullopt: no event
};

class ThermalServiceSource {
public:
    virtual ~ThermalServiceSource() = default;
    // The services in the platform's order; nullopt when no list can be had.
    virtual std::optional<QList<ThermalService>> copyServices() const = 0;

    // The process-wide source (sysfs unless a test replaced it). A sensor
    // reader takes it when it is created.
    static std::shared_ptr<ThermalServiceSource> sharedPointer();
    // Replaces the process-wide source (tests); nullptr restores sysfs.
    static void setShared(std::shared_ptr<ThermalServiceSource> source);
};

// Reads "<root>/class/hwmon" and "<root>/class/thermal" (root "/sys" or a
// fixture tree). No list when neither class folder exists.
class SysfsThermalSource : public ThermalServiceSource {
public:
    explicit SysfsThermalSource(QString sysRoot = QStringLiteral("/sys"));
    std::optional<QList<ThermalService>> copyServices() const override;

    // The sensor key for a hwmon chip name and channel label, or a thermal
    // zone type (label empty); empty when the sensor stands for none.
    static QString keyForHwmon(const QString& chip, const QString& label);
    static QString keyForThermalZone(const QString& type);

private:
    QString m_root;
};

}  // namespace vigil
