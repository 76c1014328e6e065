// The hwmon and thermal-zone classes written from the input, read as the
// sensor list and through the temperature reader's three requests.
#include "fuzz_support.h"
#include "platform/thermal_sensors.h"
#include "services/HIDMonitor.h"

VIGIL_FUZZ_INIT

namespace {
// Two hwmon devices and one thermal zone; hwmon1 has no label file, and an empty piece removes its
// file, so any sensor can lack its name, label or value.
const char* const kFiles[] = {
    "class/hwmon/hwmon0/name",         "class/hwmon/hwmon0/temp1_input", "class/hwmon/hwmon0/temp1_label",
    "class/hwmon/hwmon0/temp2_input",  "class/hwmon/hwmon0/temp2_label", "class/hwmon/hwmon1/name",
    "class/hwmon/hwmon1/temp1_input",  "class/thermal/thermal_zone0/type", "class/thermal/thermal_zone0/temp",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString root = vigil::fuzz::scratch() + QStringLiteral("/sys");
    const auto parts = vigil::fuzz::pieces(data, size, std::size(kFiles));
    for (size_t i = 0; i < std::size(kFiles); ++i) vigil::fuzz::place(root, QString::fromLatin1(kFiles[i]), parts[i]);
    // Shared, since the monitor below reads through the same source.
    auto source = std::make_shared<vigil::SysfsThermalSource>(root);
    // The list may be absent; services without a read callback are skipped.
    if (const auto services = source->copyServices()) {
        for (const auto& s : *services)
            if (s.readEvent) s.readEvent();
    }
    const vigil::HIDMonitor monitor(source);
    // Three fixed keys through the monitor; the results are discarded, as only the reading itself
    // is exercised.
    for (const char* key : {"Tp09", "Tg05", "Ts01"}) monitor.readTemperature(QString::fromLatin1(key));
    return 0;
}
