#pragma once
// A power-source reader that answers a scripted snapshot.
#include <memory>

#include "platform/power_sources.h"

namespace vigil::test {

class FakePowerSources : public PowerSources {
public:
    // Installs a new fake (no snapshot until set) as the process-wide reader.
    static std::shared_ptr<FakePowerSources> install() {
        auto fake = std::make_shared<FakePowerSources>();
        PowerSources::setShared(fake);
        return fake;
    }

    std::optional<QList<PowerSourceDescription>> snapshot() const override {
        ++reads;
        return m_sources;
    }
    void setSources(std::optional<QList<PowerSourceDescription>> sources) { m_sources = std::move(sources); }

    // A one-source snapshot holding an internal battery with these values.
    static PowerSourceDescription battery(int currentCapacity, bool charging = false, bool onBattery = true) {
        PowerSourceDescription d;
        d.insert(PowerSourceKeys::Name, PowerSourceValues::InternalBatteryName);
        d.insert(PowerSourceKeys::CurrentCapacity, currentCapacity);
        d.insert(PowerSourceKeys::MaxCapacity, 100);
        d.insert(PowerSourceKeys::IsCharging, charging);
        d.insert(PowerSourceKeys::PowerSourceState,
                 onBattery ? PowerSourceValues::BatteryPower : PowerSourceValues::ACPower);
        return d;
    }

    mutable int reads = 0;

private:
    std::optional<QList<PowerSourceDescription>> m_sources;
};

}  // namespace vigil::test
