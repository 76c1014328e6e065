// The power-supply class folder: one battery and one mains supply written
// from the input.
#include "fuzz_support.h"
#include "platform/power_sources.h"

VIGIL_FUZZ_INIT

namespace {
// Relative paths under the power_supply scratch folder for one battery (BAT0) and one mains supply
// (AC); pieces is asked for one part per entry, and the parts are placed in this order.
const char* const kFiles[] = {
    "BAT0/type",       "BAT0/capacity",   "BAT0/status",      "BAT0/power_now",   "BAT0/current_now",
    "BAT0/voltage_now", "BAT0/energy_now", "BAT0/energy_full", "BAT0/charge_now", "BAT0/charge_full",
    "BAT0/present",    "BAT0/model_name", "AC/type",          "AC/online",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString root = vigil::fuzz::scratch() + QStringLiteral("/power_supply");
    const auto parts = vigil::fuzz::pieces(data, size, std::size(kFiles));
    for (size_t i = 0; i < std::size(kFiles); ++i) vigil::fuzz::place(root, QString::fromLatin1(kFiles[i]), parts[i]);
    const auto snapshot = vigil::SysfsPowerSources(root).snapshot();
    if (snapshot) {
        // Every key of every reported supply is read back through powerSourceInteger, whatever its
        // text holds; a snapshot with no value is skipped, and results are dropped.
        for (const auto& d : *snapshot)
            for (auto it = d.cbegin(); it != d.cend(); ++it) vigil::powerSourceInteger(d, it.key());
    }
    return 0;
}
