/*
 * Provides the app's drawing helpers: resource registration, named colours, symbol and logo
 * pixmaps, and rounded fills and strokes. logoPixmap registers the resources itself before reading
 * them. drawSymbol and symbolPixmap pass through to kit::paintSymbol.
 */
#include "ui/app_style.h"

#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

// The resources live in a static library: register them once before first use.
static void vigilInitAppResourcesOnce() { Q_INIT_RESOURCE(vigilometer); }
void vigilInitAppResources() {
    // The function-local static's initialiser runs once, even under concurrent first calls, so
    // Q_INIT_RESOURCE is never repeated.
    static const bool done = (vigilInitAppResourcesOnce(), true);
    (void)done;
}

namespace vigil::style {

QColor named(const QString& name, bool light) {
    static const QHash<QString, kit::SystemColor> table = {
        {QStringLiteral("blue"), kit::SystemColor::Blue},     {QStringLiteral("green"), kit::SystemColor::Green},
        {QStringLiteral("orange"), kit::SystemColor::Orange}, {QStringLiteral("purple"), kit::SystemColor::Purple},
        {QStringLiteral("red"), kit::SystemColor::Red},       {QStringLiteral("yellow"), kit::SystemColor::Yellow},
        {QStringLiteral("pink"), kit::SystemColor::Pink},     {QStringLiteral("cyan"), kit::SystemColor::Cyan},
        {QStringLiteral("indigo"), kit::SystemColor::Indigo}, {QStringLiteral("primary"), kit::SystemColor::PrimaryLabel},
        {QStringLiteral("secondary"), kit::SystemColor::SecondaryLabel},
    };
    const auto it = table.constFind(name);
    // Names outside the table fall back to black in a light scheme and white in a dark one.
    if (it == table.constEnd()) return light ? Qt::black : Qt::white;
    return kit::systemColor(*it, light ? kit::ColorScheme::Light : kit::ColorScheme::Dark);
}

QColor withAlpha(QColor c, double opacity) {
    // Scales the existing alpha rather than replacing it, so alpha 0.5 with opacity 0.4 gives 0.2.
    // The result is clamped to 0 through 1.
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

void drawSymbol(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color, int pixelSize) {
    kit::paintSymbol(painter, rect, symbol, color, pixelSize);
}

QPixmap symbolPixmap(const QString& symbol, const QColor& color, int pixelSize, QSize size) {
    // Without a valid size, the side is pixelSize plus 4, so pixelSize 12 gives 16 by 16 logical
    // and 32 by 32 physical at the fixed ratio of 2.
    if (!size.isValid()) size = QSize(pixelSize + 4, pixelSize + 4);
    QPixmap pm(size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawSymbol(p, QRectF(QPointF(0, 0), QSizeF(size)), symbol, color, pixelSize);
    return pm;
}

QPixmap logoPixmap(int side, qreal devicePixelRatio) {
    vigilInitAppResources();
    QSvgRenderer renderer(QStringLiteral(":/logo"));
    // An unreadable or missing logo yields a null pixmap.
    if (!renderer.isValid()) return {};
    QPixmap pm(QSize(side, side) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, side, side));
    return pm;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
}

void strokeRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& stroke, qreal width) {
    if (width <= 0) return;
    painter.save();
    painter.setPen(QPen(stroke, width));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the stroke inside rect, since a pen straddles its
    // path.
    const qreal inset = width / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

}  // namespace vigil::style
