#pragma once
// The seven performance presets. The raw value is also the text shown to the
// user and the preset's identity in lists; nothing stores a preset.
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace vigil {

class PerformancePreset {
public:
    // Declaration order is the order of every list of presets.
    enum Case { inferenceMax, localTraining, compileMax, creativeMax, gameMode, ecoDev, vanillaMac };

    constexpr PerformancePreset() = default;  // vanillaMac
    constexpr PerformancePreset(Case c) : m_case(c) {}  // NOLINT: implicit on purpose

    constexpr Case value() const { return m_case; }

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Symbol name of the preset (a view turns it into an image).
    QString icon() const;
    // One line of display text.
    QString description() const;

    static QList<PerformancePreset> allCases();
    // The case whose raw value equals text exactly (case-sensitive, whole string).
    static std::optional<PerformancePreset> fromRawValue(const QString& text);

    friend constexpr bool operator==(PerformancePreset a, PerformancePreset b) { return a.m_case == b.m_case; }
    friend constexpr bool operator!=(PerformancePreset a, PerformancePreset b) { return a.m_case != b.m_case; }

private:
    Case m_case = vanillaMac;
};

inline size_t qHash(PerformancePreset p, size_t seed = 0) { return ::qHash(int(p.value()), seed); }

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::PerformancePreset)
