#pragma once
// One reading of the internal battery.
#include <optional>

#include "platform/power_sources.h"

namespace vigil {

struct BatteryInfo {
    int percentage = 0;       // charge, %, truncated toward zero
    bool isCharging = false;
    int timeToEmpty = 0;      // minutes, as the power source reports them
    double wattage = 0;       // power through the battery, W, never negative
    bool isUnplugged = false; // running on battery power

    bool operator==(const BatteryInfo&) const = default;
};

// The reading of the source named "InternalBattery-0" in a snapshot; nothing
// when there is no snapshot or no such source.
std::optional<BatteryInfo> batteryInfoFromPowerSources(const std::optional<QList<PowerSourceDescription>>& sources);

// The reading from the process-wide power-source reader.
std::optional<BatteryInfo> readBatteryInfo();

}  // namespace vigil
