/*
 * Maps each PerformancePreset case to its display texts through a constant table indexed by the
 * enum value. A case is found from its raw value by scanning allCases in declaration order.
 */
#include "services/PerformancePreset.h"

namespace vigil {

namespace {
// Raw value, icon symbol name and one-line description of one preset. The table rows must stay in
// the same order as PerformancePreset::Case.
struct PresetRow {
    const char* rawValue;
    const char* icon;
    const char* description;
};

// Indexed by PerformancePreset::Case.
constexpr PresetRow kRows[] = {
    {"Inference Max", "bolt.fill",
     "Signals OS to reclaim inactive caches, maximizing unified memory for model loading"},
    {"Local Training", "cpu.fill", "Prevents system sleep during builds using native IOPMAssertion API"},
    {"Compile Max", "terminal.fill",
     "Prioritizes compiler workloads while suspending background AI and database engines"},
    {"Creative Max", "slider.horizontal.3",
     "Flushes inactive memory/VRAM caches and prioritizes creative design & render processes"},
    {"Game Mode", "gamecontroller.fill",
     "Temporarily suspends all build, database, and model tools to free CPU cores and spools fans"},
    {"Eco Dev", "leaf.fill", "Detects background developer/AI daemons and opens Terminal advisory to pause them"},
    {"Vanilla Mac", "desktopcomputer", "Releases all active overrides and restores macOS default system behaviour"},
};
}  // namespace

// Indexing by m_case relies on kRows matching the Case order; the default preset vanillaMac reads
// the last row.
QString PerformancePreset::rawValue() const { return QString::fromUtf8(kRows[m_case].rawValue); }
QString PerformancePreset::icon() const { return QString::fromUtf8(kRows[m_case].icon); }
QString PerformancePreset::description() const { return QString::fromUtf8(kRows[m_case].description); }

QList<PerformancePreset> PerformancePreset::allCases() {
    return {inferenceMax, localTraining, compileMax, creativeMax, gameMode, ecoDev, vanillaMac};
}

std::optional<PerformancePreset> PerformancePreset::fromRawValue(const QString& text) {
    // Linear scan over the seven cases. The seven raw values all differ, so at most one case can
    // match.
    for (PerformancePreset p : allCases())
        if (p.rawValue() == text) return p;
    return std::nullopt;
}

}  // namespace vigil
