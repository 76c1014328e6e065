#pragma once
// Reads temperatures from the machine's sensor services by key.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/thermal_sensors.h"

namespace vigil {

class HIDMonitor {
public:
    // On the process-wide sensor source (the machine's sensors).
    HIDMonitor();
    // On another service source (fixture trees, fakes).
    explicit HIDMonitor(std::shared_ptr<ThermalServiceSource> source);

    // The temperature in °C for a sensor key such as "Tp09", or nothing.
    // The services are enumerated anew on every call. The first service (in
    // list order) whose lower-cased name contains the key or one of the
    // alternate keys and that reports a positive value answers.
    std::optional<double> readTemperature(const QString& key) const;

    // Keys tried after the requested one, in order.
    static const QStringList& alternateKeys();

private:
    std::shared_ptr<ThermalServiceSource> m_source;
};

}  // namespace vigil
