/*
 * Checks that the sysfs thermal source lists a fixture tree's sensors in a fixed order with names
 * and readings. It also checks that chip and zone names map to short keys, and that an absent
 * class folder differs from an empty one. listed() flattens copyServices() into name and value
 * pairs so each test compares plain lists.
 */
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/thermal_sensors.h"
#include "support/test_env.h"

using namespace vigil;

namespace {
// A fixture name such as "laptop" names a whole fake sysfs tree under the shared fixture path's
// /sys/ folder.
QString fixture(const char* name) { return test::fixturePath(QStringLiteral("/sys/")) + QLatin1String(name); }

struct Listed {
    QString product;
    std::optional<double> value;
};
// A missing product becomes an empty string; a nullopt from copyServices gives an empty list here,
// so the last test checks that case on copyServices directly.
QList<Listed> listed(const QString& root) {
    QList<Listed> out;
    const auto services = SysfsThermalSource(root).copyServices();
    if (!services) return out;
    for (const auto& s : *services) out.append({s.product.value_or(QString()), s.readEvent()});
    return out;
}
}  // namespace

// Storage comes first, then package, die and ambient sensors, and unkeyed chips last. The two
// iwlwifi_1 entries come from hwmon2 then hwmon10, which a character-by-character sort would
// reverse.
TEST(SysfsThermalSource, LaptopSensorsAreNamedByClassStorageThenPackageFirst) {
    const QList<Listed> services = listed(fixture("laptop"));
    const QStringList expectedNames = {
        "SSD Ts01 (nvme: Composite)",
        "SoC package Tp09 (coretemp: Package id 0)",
        "SoC package Tp09 (x86_pkg_temp)",
        "Processor die Tp01 (coretemp: Core 0)",
        "Processor die Tp01 (coretemp: Core 8)",
        "Ambient Ta01 (acpitz)",
        "iwlwifi_1",  // hwmon10 after hwmon2: natural order
        "iwlwifi_1",
    };
    const QList<double> expectedValues = {38.85, 52.0, 53.0, 50.0, 51.0, 27.8, 41.0, 40.0};
    ASSERT_EQ(services.size(), expectedNames.size());
    for (qsizetype i = 0; i < services.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(services[i].product, expectedNames[i]);
        ASSERT_TRUE(services[i].value.has_value());
        EXPECT_DOUBLE_EQ(*services[i].value, expectedValues[i]);
    }
}

// Each row pairs a chip name and a sensor label with the key expected for them. The label matters
// for coretemp and k10temp, and an empty key means no key.
TEST(SysfsThermalSource, KeysForKnownChipsAndZones) {
    struct Case {
        const char* chip;
        const char* label;
        const char* key;
    };
    const Case hwmon[] = {
        {"coretemp", "Package id 0", "Tp09"}, {"coretemp", "Core 3", "Tp01"}, {"k10temp", "Tctl", "Tp09"},
        {"k10temp", "Tccd1", "Tp01"},         {"cpu_thermal", "", "Tp09"},    {"amdgpu", "edge", "Tg05"},
        {"nouveau", "", "Tg05"},              {"nvme", "Composite", "Ts01"},  {"drivetemp", "", "Ts01"},
        {"acpitz", "", "Ta01"},               {"iwlwifi_1", "", ""},          {"", "", ""},
    };
    for (const Case& c : hwmon) {
        SCOPED_TRACE(c.chip);
        EXPECT_EQ(SysfsThermalSource::keyForHwmon(c.chip, c.label), QString::fromLatin1(c.key));
    }
    // Zones are keyed by type alone, so the label column stays empty here.
    const Case zones[] = {{"x86_pkg_temp", "", "Tp09"}, {"cpu-thermal", "", "Tp09"}, {"soc_thermal", "", "Tp09"},
                          {"gpu-thermal", "", "Tg05"},  {"nvme0", "", "Ts01"},       {"acpitz", "", "Ta01"},
                          {"pch_skylake", "", ""},      {"INT3400 Thermal", "", ""}};
    for (const Case& c : zones) {
        SCOPED_TRACE(c.chip);
        EXPECT_EQ(SysfsThermalSource::keyForThermalZone(c.chip), QString::fromLatin1(c.key));
    }
}

// Only class/thermal is made, so one class folder is enough for the source to give an empty list
// rather than nullopt.
TEST(SysfsThermalSource, EmptyClassFoldersGiveAnEmptyListAndNoFoldersNoList) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EXPECT_FALSE(SysfsThermalSource(root.path()).copyServices().has_value());
    ASSERT_TRUE(QDir(root.path()).mkpath("class/thermal"));
    const auto services = SysfsThermalSource(root.path()).copyServices();
    ASSERT_TRUE(services.has_value());
    EXPECT_TRUE(services->isEmpty());
}
