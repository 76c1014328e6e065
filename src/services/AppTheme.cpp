/*
 * Maps each theme kind to its colours and window material through one switch per property, where
 * Standard breaks out and shares the fallback return with any out-of-range kind. Only Light counts
 * as light, so the background, text, card and divider colours come in just two variants, one for
 * Light and one for the four dark themes. The SystemColors functions give the dark or light shade
 * of each named colour, and the accents reuse them. allCases fixes the listing order, and
 * fromRawValue searches that list.
 */
#include "services/AppTheme.h"

namespace vigil {

namespace SystemColors {
QColor blue(bool light) { return light ? QColor::fromRgbF(0.0f, 0.478f, 1.0f) : QColor::fromRgbF(0.039f, 0.518f, 1.0f); }
QColor purple(bool light) { return light ? QColor::fromRgbF(0.686f, 0.322f, 0.871f) : QColor::fromRgbF(0.749f, 0.353f, 0.949f); }
QColor indigo(bool light) { return light ? QColor::fromRgbF(0.345f, 0.337f, 0.839f) : QColor::fromRgbF(0.369f, 0.361f, 0.902f); }
QColor label(bool light) { return light ? QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.85f) : QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.85f); }
QColor secondaryLabel(bool light) { return light ? QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.5f) : QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.55f); }
}  // namespace SystemColors

QColor materialFill(WindowMaterial material) {
    switch (material) {
    case WindowMaterial::TitleBar: return QColor::fromRgbF(0.93f, 0.93f, 0.95f, 0.92f);
    case WindowMaterial::Popover: return QColor::fromRgbF(0.13f, 0.13f, 0.15f, 0.92f);
    case WindowMaterial::HUDWindow: return QColor::fromRgbF(0.10f, 0.11f, 0.13f, 0.85f);
    case WindowMaterial::ContentBackground: return QColor::fromRgbF(0.11f, 0.11f, 0.12f, 0.95f);
    case WindowMaterial::UnderWindowBackground: return QColor::fromRgbF(0.07f, 0.07f, 0.10f, 0.88f);
    }
    // Reached only for a value that is none of the five enumerators, such as an integer cast to
    // WindowMaterial; it gives the same fill as Popover.
    return QColor::fromRgbF(0.13f, 0.13f, 0.15f, 0.92f);
}

const QList<AppTheme>& AppTheme::allCases() {
    // Built once, on the first call; every caller gets this list in this order.
    static const QList<AppTheme> cases = {Standard, Cyberpunk, Nordic, Ink, Light};
    return cases;
}

QString AppTheme::rawValue() const {
    switch (m_kind) {
    case Standard: return QStringLiteral("Standard");
    case Cyberpunk: return QStringLiteral("Cyberpunk");
    case Nordic: return QStringLiteral("Nordic");
    case Ink: return QStringLiteral("Ink");
    case Light: return QStringLiteral("Light");
    }
    return QStringLiteral("Standard");
}

std::optional<AppTheme> AppTheme::fromRawValue(const QString& rawValue) {
    // The comparison is exact and case-sensitive: "Nordic" gives Nordic, while "nordic" or "
    // Nordic" gives nullopt.
    for (const AppTheme& t : allCases())
        if (t.rawValue() == rawValue) return t;
    return std::nullopt;
}

QColor AppTheme::accentColor() const {
    switch (m_kind) {
    case Cyberpunk: return QColor::fromRgbF(0.0f, 0.95f, 1.0f);
    case Nordic: return QColor::fromRgbF(0.53f, 0.75f, 0.82f);
    // Ink takes the dark-appearance label colour, so its accent is white at 85% alpha.
    case Ink: return SystemColors::label(false);
    case Light: return SystemColors::blue(true);
    // Standard breaks out so that it shares the return below with any out-of-range kind.
    case Standard: break;
    }
    return SystemColors::blue(false);
}

QColor AppTheme::secondaryAccent() const {
    switch (m_kind) {
    case Cyberpunk: return QColor::fromRgbF(0.74f, 0.0f, 1.0f);
    case Nordic: return QColor::fromRgbF(0.56f, 0.64f, 0.51f);
    case Ink: return SystemColors::secondaryLabel(false);
    case Light: return SystemColors::indigo(true);
    case Standard: break;
    }
    return SystemColors::purple(false);
}

WindowMaterial AppTheme::backgroundMaterial() const {
    switch (m_kind) {
    case Cyberpunk: return WindowMaterial::UnderWindowBackground;
    case Nordic: return WindowMaterial::HUDWindow;
    case Ink: return WindowMaterial::ContentBackground;
    case Light: return WindowMaterial::TitleBar;
    case Standard: break;
    }
    return WindowMaterial::Popover;
}

QColor AppTheme::sidebarBackground() const {
    return isLight() ? QColor::fromRgbF(0.94f, 0.94f, 0.96f) : QColor::fromRgbF(0.04f, 0.04f, 0.06f);
}

QColor AppTheme::contentBackground() const {
    return isLight() ? QColor::fromRgbF(0.98f, 0.98f, 1.0f) : QColor::fromRgbF(0.06f, 0.07f, 0.1f);
}

// isLight holds only for Light, so the four dark themes share every background and text colour
// here and differ only in accents and material.
QColor AppTheme::textColor() const { return isLight() ? QColor(Qt::black) : QColor(Qt::white); }

QColor AppTheme::secondaryTextColor() const { return SystemColors::secondaryLabel(isLight()); }

QColor AppTheme::cardBackground() const {
    return isLight() ? QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.04f) : QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.05f);
}

QColor AppTheme::dividerColor() const {
    return isLight() ? QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.08f) : QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.15f);
}

}  // namespace vigil
