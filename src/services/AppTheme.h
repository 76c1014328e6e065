#pragma once
// The application's visual themes. A theme is a small value; its colours and
// window material are pure functions of which theme it is.
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace vigil {

// Translucent window backgrounds. The numbers are stable identifiers of each
// material kind; fill() gives the colour a view paints for it.
enum class WindowMaterial : int {
    TitleBar = 3,
    Popover = 6,
    HUDWindow = 13,
    ContentBackground = 18,
    UnderWindowBackground = 21,
};

class AppTheme {
public:
    enum Kind { Standard, Cyberpunk, Nordic, Ink, Light };

    constexpr AppTheme() = default;
    constexpr AppTheme(Kind kind) : m_kind(kind) {}  // NOLINT: implicit on purpose

    static const QList<AppTheme>& allCases();
    // The theme whose display name is exactly `rawValue`; nullopt otherwise.
    static std::optional<AppTheme> fromRawValue(const QString& rawValue);

    Kind kind() const { return m_kind; }
    QString rawValue() const;
    QString id() const { return rawValue(); }

    QColor accentColor() const;
    QColor secondaryAccent() const;
    WindowMaterial backgroundMaterial() const;
    QColor sidebarBackground() const;
    QColor contentBackground() const;
    QColor textColor() const;
    QColor secondaryTextColor() const;
    QColor cardBackground() const;
    QColor dividerColor() const;
    bool isLight() const { return m_kind == Light; }

    bool operator==(const AppTheme& o) const { return m_kind == o.m_kind; }
    bool operator!=(const AppTheme& o) const { return m_kind != o.m_kind; }

private:
    Kind m_kind = Standard;
};

inline size_t qHash(const AppTheme& theme, size_t seed = 0) { return ::qHash(theme.rawValue(), seed); }

// Colours standing in for the desktop's named system colours, in the dark and
// light appearance.
namespace SystemColors {
QColor blue(bool light);
QColor purple(bool light);
QColor indigo(bool light);
QColor label(bool light);           // primary text
QColor secondaryLabel(bool light);  // secondary text
}  // namespace SystemColors

// The translucent fill a view paints for a window material.
QColor materialFill(WindowMaterial material);

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::AppTheme)
