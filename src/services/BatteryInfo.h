#pragma once
// Reading the internal battery from the power sources.
#include <optional>

#include "platform/power_sources.h"
#include "services/TelemetryRecords.h"

namespace vigil {

// The reading of the source named "InternalBattery-0" in a snapshot; nothing
// when there is no snapshot or no such source.
std::optional<BatteryInfo> batteryInfoFromPowerSources(const std::optional<QList<PowerSourceDescription>>& sources);

// The reading from the process-wide power-source reader.
std::optional<BatteryInfo> readBatteryInfo();

}  // namespace vigil
