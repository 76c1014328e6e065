#pragma once
// Small drawing helpers shared by the popover frame, the app tray, the preset
// screens and the dashboard shell.
#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace vigil::style {

// A platform colour by name ("blue", "green", "orange", "purple", "red",
// "yellow", "pink", "cyan", "primary", "secondary") in the dark scheme, or the
// light scheme when light is true.
QColor named(const QString& name, bool light = false);
QColor withAlpha(QColor c, double opacity);

// Draws the symbol centred in rect at the given pixel size, tinted.
void drawSymbol(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color, int pixelSize);
QPixmap symbolPixmap(const QString& symbol, const QColor& color, int pixelSize, QSize size = {});

// The application's logo image (resource "logo"), scaled to fit side x side;
// a null pixmap when the resource is missing.
QPixmap logoPixmap(int side, qreal devicePixelRatio = 1.0);

// The continuous-corner rounded rectangle used by every card.
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill);
void strokeRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& stroke, qreal width);

}  // namespace vigil::style
