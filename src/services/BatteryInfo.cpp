/*
 * Turns one power-source snapshot into a BatteryInfo. It picks the internal battery's entry by
 * name, derives the percentage from current and maximum capacity, reads the charging and
 * power-state values, and computes wattage from voltage and current magnitudes. The helpers keep
 * every conversion inside int and uint64 ranges, so unusual values from the source cannot
 * overflow. readBatteryInfo feeds it the shared reader's snapshot.
 */
#include "services/BatteryInfo.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vigil {

namespace {

// Truncates toward zero; NaN gives 0 and out-of-range values saturate.
int truncatedInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    // The range checks above are needed because converting an out-of-range double to int is
    // undefined behaviour.
    return static_cast<int>(v);
}

int clampedInt(qint64 v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

std::uint64_t magnitude(qint64 v) {
    // Negating v + 1 and adding 1 in unsigned arithmetic gives the magnitude even of the most
    // negative qint64, 2^63, which plain negation would overflow.
    return v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1u : static_cast<std::uint64_t>(v);
}

}  // namespace

std::optional<BatteryInfo> batteryInfoFromPowerSources(const std::optional<QList<PowerSourceDescription>>& sources) {
    if (!sources || sources->isEmpty()) return std::nullopt;

    const PowerSourceDescription* chosen = nullptr;
    // The first entry whose name is a string equal to InternalBatteryName wins; entries with a
    // missing or non-string name are skipped.
    for (const PowerSourceDescription& d : *sources) {
        auto name = d.find(PowerSourceKeys::Name);
        if (name == d.end() || name->typeId() != QMetaType::QString) continue;
        if (name->toString() == PowerSourceValues::InternalBatteryName) {
            chosen = &d;
            break;
        }
    }
    if (!chosen) return std::nullopt;
    const PowerSourceDescription& d = *chosen;

    BatteryInfo info;
    const qint64 current = powerSourceInteger(d, PowerSourceKeys::CurrentCapacity).value_or(0);
    // A missing current counts as 0 and a missing maximum as 100. Current 45 with maximum 60 gives
    // 75.0 and so 75; current 45 with no maximum gives 45.
    const qint64 maximum = powerSourceInteger(d, PowerSourceKeys::MaxCapacity).value_or(100);
    if (maximum == 0) {
        // No finite charge can be formed; report an empty battery.
        info.percentage = 0;
    } else {
        info.percentage = truncatedInt(static_cast<double>(current) / static_cast<double>(maximum) * 100.0);
    }

    auto flag = [&](const QString& key) {
        auto it = d.find(key);
        // A flag counts only when it is stored as a real bool; a string or number under the key
        // reads as false.
        return it != d.end() && it->typeId() == QMetaType::Bool && it->toBool();
    };
    info.isCharging = flag(PowerSourceKeys::IsCharging);
    // A time beyond int range saturates instead of wrapping.
    info.timeToEmpty = clampedInt(powerSourceInteger(d, PowerSourceKeys::TimeToEmpty).value_or(0));
    auto state = d.find(PowerSourceKeys::PowerSourceState);
    info.isUnplugged = state != d.end() && state->typeId() == QMetaType::QString &&
                       state->toString() == PowerSourceValues::BatteryPower;

    // mV × mA = µW. Both magnitudes are capped to 32 bits so the integer
    // product cannot overflow.
    const std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
    // Signs are dropped, so charging and discharging give the same positive figure: 12000 and
    // -1500 give 18,000,000, that is 18 W. Each capped factor is below 2^32, so their product
    // stays below 2^64.
    const std::uint64_t volts = std::min(magnitude(powerSourceInteger(d, PowerSourceKeys::Voltage).value_or(0)), cap);
    const std::uint64_t amps = std::min(magnitude(powerSourceInteger(d, PowerSourceKeys::Current).value_or(0)), cap);
    info.wattage = static_cast<double>(volts * amps) / 1000000.0;
    return info;
}

std::optional<BatteryInfo> readBatteryInfo() {
    return batteryInfoFromPowerSources(PowerSources::shared().snapshot());
}

}  // namespace vigil
