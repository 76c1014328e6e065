/*
 * Checks SysfsPowerSources, which reads a folder laid out like sysfs power_supply and turns each
 * supply into a map keyed by PowerSourceKeys. The fixtures cover a laptop, a desktop with only a
 * mouse battery, a battery that reports energy and power instead of charge and current, and one
 * charging on mains. An empty folder gives an empty list, while a missing folder gives no value at
 * all.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/power_sources.h"
#include "support/test_env.h"

using namespace vigil;

namespace {
// The name picks one machine's supply folder under the shared fixture data.
QString fixture(const char* name) { return test::fixturePath(QStringLiteral("/power_supply/")) + QLatin1String(name); }
}  // namespace

// The order is fixed: the system battery, then accessory batteries, then the adapter.
TEST(SysfsPowerSources, LaptopListsSystemBatteryFirstThenAccessoryThenAdapter) {
    const auto snapshot = SysfsPowerSources(fixture("laptop")).snapshot();
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(snapshot->size(), 3);
    const auto& bat = snapshot->at(0);
    EXPECT_EQ(bat.value(PowerSourceKeys::Name).toString(), "InternalBattery-0");
    // Values keep their types, Int for capacity and Bool for IsCharging, rather than the text
    // sysfs stores.
    EXPECT_EQ(bat.value(PowerSourceKeys::CurrentCapacity).typeId(), QMetaType::Int);
    EXPECT_EQ(bat.value(PowerSourceKeys::CurrentCapacity).toInt(), 87);
    EXPECT_EQ(bat.value(PowerSourceKeys::MaxCapacity).toInt(), 100);
    EXPECT_EQ(bat.value(PowerSourceKeys::IsCharging).typeId(), QMetaType::Bool);
    EXPECT_FALSE(bat.value(PowerSourceKeys::IsCharging).toBool());
    EXPECT_EQ(bat.value(PowerSourceKeys::PowerSourceState).toString(), "Battery Power");
    EXPECT_EQ(bat.value(PowerSourceKeys::Voltage).toInt(), 12500);
    // A discharging battery shows negative current, here -1500 for 1.5 A.
    EXPECT_EQ(bat.value(PowerSourceKeys::Current).toInt(), -1500);
    EXPECT_EQ(bat.value(PowerSourceKeys::TimeToEmpty).toInt(), 120);  // 3 Ah at 1.5 A

    EXPECT_EQ(snapshot->at(1).value(PowerSourceKeys::Name).toString(), "hidpp_battery_0");
    EXPECT_EQ(snapshot->at(2).value(PowerSourceKeys::Name).toString(), "AC");
    EXPECT_EQ(snapshot->at(2).value(PowerSourceKeys::PowerSourceState).toString(), "Off Line");
}

TEST(SysfsPowerSources, TranslatesEachKindOfMachine) {
    struct Case {
        const char* fixture;
        const char* firstName;
        QVariant capacity;       // invalid: key absent
        QVariant maxCapacity;
        bool charging;
        const char* state;
        QVariant current;
        QVariant minutes;
    };
    const Case cases[] = {
        // Desktop: a mouse battery and an online adapter, no system battery.
        {"desktop", "hid-mouse-battery", 55, 100, false, "AC Power", QVariant(), -1},  // no rate: still calculating
        // Energy and power only: the percentage from energy, current from P / U.
        {"energy", "InternalBattery-0", 75, 100, false, "Battery Power", -1250, 120},
        // Charging on mains: current is reported positive whatever the driver's sign.
        {"charging", "InternalBattery-0", 42, 100, true, "AC Power", 1500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto snapshot = SysfsPowerSources(fixture(c.fixture)).snapshot();
        ASSERT_TRUE(snapshot.has_value());
        ASSERT_FALSE(snapshot->isEmpty());
        // Only the first supply is checked: the system battery where there is one, the mouse
        // battery on the desktop.
        const auto& d = snapshot->first();
        EXPECT_EQ(d.value(PowerSourceKeys::Name).toString(), QString::fromLatin1(c.firstName));
        // Comparing variants directly means an absent key, an invalid variant, only matches an
        // invalid expectation and never reads as 0.
        EXPECT_EQ(d.value(PowerSourceKeys::CurrentCapacity), c.capacity);
        EXPECT_EQ(d.value(PowerSourceKeys::MaxCapacity), c.maxCapacity);
        EXPECT_EQ(d.value(PowerSourceKeys::IsCharging).toBool(), c.charging);
        EXPECT_EQ(d.value(PowerSourceKeys::PowerSourceState).toString(), QString::fromLatin1(c.state));
        EXPECT_EQ(d.value(PowerSourceKeys::Current), c.current);
        EXPECT_EQ(d.value(PowerSourceKeys::TimeToEmpty), c.minutes);
    }
}

TEST(SysfsPowerSources, EmptyFolderGivesEmptyListAndMissingFolderGivesNothing) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const auto none = SysfsPowerSources(empty.path()).snapshot();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    // No value for a missing folder lets a caller tell no supplies apart from no folder to read.
    EXPECT_FALSE(SysfsPowerSources(empty.path() + "/missing").snapshot().has_value());
}
