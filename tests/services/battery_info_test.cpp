#include <gtest/gtest.h>

#include <limits>

#include "services/BatteryInfo.h"
#include "support/fake_power_sources.h"

using namespace vigil;
using vigil::test::FakePowerSources;

namespace {
PowerSourceDescription internal(std::initializer_list<std::pair<QString, QVariant>> values) {
    PowerSourceDescription d;
    d.insert(PowerSourceKeys::Name, PowerSourceValues::InternalBatteryName);
    for (const auto& [k, v] : values) d.insert(k, v);
    return d;
}
}  // namespace

TEST(BatteryInfo, ChargeAndWattageFromTheDescription) {
    using K = std::pair<QString, QVariant>;
    struct Case {
        const char* what;
        PowerSourceDescription d;
        int percentage;
        double wattage;
    };
    const Case cases[] = {
        {"87 of 100", internal({K{"Current Capacity", 87}, K{"Max Capacity", 100}}), 87, 0},
        {"truncated", internal({K{"Current Capacity", 2999}, K{"Max Capacity", 4000}}), 74, 0},
        {"max missing divides by 100", internal({K{"Current Capacity", 4000}}), 4000, 0},
        {"max mistyped divides by 100", internal({K{"Current Capacity", 50}, K{"Max Capacity", "x"}}), 50, 0},
        {"max 0 still answers", internal({K{"Current Capacity", 50}, K{"Max Capacity", 0}}), 0, 0},
        {"huge quotient saturates",
         internal({K{"Current Capacity", qlonglong(std::numeric_limits<qint64>::max())}, K{"Max Capacity", 1}}),
         std::numeric_limits<int>::max(), 0},
        {"discharging", internal({K{"Voltage", 12500}, K{"Current", -1500}}), 0, 18.75},
        {"charging", internal({K{"Voltage", 12500}, K{"Current", 1500}}), 0, 18.75},
        {"current missing", internal({K{"Voltage", 12500}}), 0, 0},
        {"extreme magnitudes do not overflow",
         internal({K{"Voltage", qlonglong(std::numeric_limits<qint64>::min())}, K{"Current", 2}}), 0,
         double(std::numeric_limits<quint32>::max()) * 2 / 1e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto info = batteryInfoFromPowerSources(QList<PowerSourceDescription>{c.d});
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->percentage, c.percentage);
        EXPECT_DOUBLE_EQ(info->wattage, c.wattage);
    }
}

TEST(BatteryInfo, FlagsAndTimeComeFromTheInternalBatteryOnly) {
    PowerSourceDescription adapter;
    adapter.insert(PowerSourceKeys::Name, "AC");
    adapter.insert(PowerSourceKeys::PowerSourceState, "AC Power");
    PowerSourceDescription battery = internal({{"Is Charging", true},
                                               {"Time to Empty", 95},
                                               {"Power Source State", "Battery Power"},
                                               {"Current Capacity", 60}});
    const auto info = batteryInfoFromPowerSources(QList<PowerSourceDescription>{adapter, battery});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, (BatteryInfo{60, true, 95, 0.0, true}));

    const auto onMains = batteryInfoFromPowerSources(
        QList<PowerSourceDescription>{internal({{"Power Source State", "AC Power"}, {"Is Charging", "yes"}})});
    ASSERT_TRUE(onMains.has_value());
    EXPECT_FALSE(onMains->isUnplugged);
    EXPECT_FALSE(onMains->isCharging);  // a mistyped flag counts as false
    EXPECT_EQ(onMains->timeToEmpty, 0);
}

TEST(BatteryInfo, NoReadingWithoutAnInternalBattery) {
    PowerSourceDescription mouse;
    mouse.insert(PowerSourceKeys::Name, "hid-mouse-battery");
    mouse.insert(PowerSourceKeys::CurrentCapacity, 40);
    PowerSourceDescription unnamed;
    unnamed.insert(PowerSourceKeys::Name, 7);
    EXPECT_FALSE(batteryInfoFromPowerSources(std::nullopt).has_value());
    EXPECT_FALSE(batteryInfoFromPowerSources(QList<PowerSourceDescription>{}).has_value());
    EXPECT_FALSE(batteryInfoFromPowerSources(QList<PowerSourceDescription>{mouse, unnamed}).has_value());

    auto fake = FakePowerSources::install();
    fake->setSources(QList<PowerSourceDescription>{FakePowerSources::battery(33)});
    ASSERT_TRUE(readBatteryInfo().has_value());
    EXPECT_EQ(readBatteryInfo()->percentage, 33);
    PowerSources::setShared(nullptr);
}
