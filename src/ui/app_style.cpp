#include "ui/app_style.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

void vigilInitAppResources() { Q_INIT_RESOURCE(vigilometer); }

namespace vigil::style {

QColor named(const QString& name, bool light) {
    static const QHash<QString, std::pair<QColor, QColor>> table = {
        {QStringLiteral("blue"), {QColor(10, 132, 255), QColor(0, 122, 255)}},
        {QStringLiteral("green"), {QColor(48, 209, 88), QColor(52, 199, 89)}},
        {QStringLiteral("orange"), {QColor(255, 159, 10), QColor(255, 149, 0)}},
        {QStringLiteral("purple"), {QColor(191, 90, 242), QColor(175, 82, 222)}},
        {QStringLiteral("red"), {QColor(255, 69, 58), QColor(255, 59, 48)}},
        {QStringLiteral("yellow"), {QColor(255, 214, 10), QColor(255, 204, 0)}},
        {QStringLiteral("pink"), {QColor(255, 55, 95), QColor(255, 45, 85)}},
        {QStringLiteral("cyan"), {QColor(100, 210, 255), QColor(50, 173, 230)}},
        {QStringLiteral("indigo"), {QColor(94, 92, 230), QColor(88, 86, 214)}},
        {QStringLiteral("primary"), {QColor(255, 255, 255), QColor(0, 0, 0)}},
        {QStringLiteral("secondary"), {QColor(235, 235, 245, 153), QColor(60, 60, 67, 153)}},
    };
    const auto it = table.constFind(name);
    if (it == table.constEnd()) return light ? Qt::black : Qt::white;
    return light ? it->second : it->first;
}

QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

namespace {

QString symbolFontFamily() {
    static QString family = [] {
        const char* paths[] = {"/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf"};
        for (const char* p : paths) {
            if (!QFile::exists(QString::fromLatin1(p))) continue;
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(p));
            if (id >= 0) {
                const QStringList families = QFontDatabase::applicationFontFamilies(id);
                if (!families.isEmpty()) return families.first();
            }
        }
        return QString();
    }();
    return family;
}

// Symbol names to Material Design Icons code points.
uint codePoint(const QString& symbol) {
    static const QHash<QString, uint> glyphs = {
        {QStringLiteral("shield.fill"), 0xF498},
        {QStringLiteral("safari.fill"), 0xF18B},
        {QStringLiteral("list.bullet.rectangle.portrait"), 0xF279},
        {QStringLiteral("list.bullet.rectangle.portrait.fill"), 0xF14E},
        {QStringLiteral("gearshape.fill"), 0xF493},
        {QStringLiteral("paintbrush.fill"), 0xF3D8},
        {QStringLiteral("cpu"), 0xF61A},
        {QStringLiteral("network"), 0xF317},
        {QStringLiteral("externaldrive.fill"), 0xF2CA},
        {QStringLiteral("memorychip"), 0xF35B},
        {QStringLiteral("sparkles"), 0xF068},
        {QStringLiteral("slider.horizontal.3"), 0xF62E},
        {QStringLiteral("app.fill"), 0xF03B},
        {QStringLiteral("checkmark"), 0xF12C},
        {QStringLiteral("checkmark.circle.fill"), 0xF5E0},
        {QStringLiteral("bolt.fill"), 0xF241},
        {QStringLiteral("bolt.shield.fill"), 0xF483},
        {QStringLiteral("cpu.fill"), 0xF61A},
        {QStringLiteral("terminal.fill"), 0xF18D},
        {QStringLiteral("gamecontroller.fill"), 0xF297},
        {QStringLiteral("leaf.fill"), 0xF32A},
        {QStringLiteral("desktopcomputer"), 0xF379},
        {QStringLiteral("power"), 0xF425},
        {QStringLiteral("info.circle.fill"), 0xF2FC},
        {QStringLiteral("book.fill"), 0xF0BA},
        {QStringLiteral("shippingbox.fill"), 0xF3D7},
        {QStringLiteral("bolt.horizontal.circle.fill"), 0xF337},
        {QStringLiteral("link"), 0xF337},
        {QStringLiteral("fanblades.fill"), 0xF210},
        {QStringLiteral("clock.fill"), 0xF150},
        {QStringLiteral("terminal"), 0xF18D},
        {QStringLiteral("play.rectangle"), 0xF40B},
        {QStringLiteral("gamecontroller"), 0xF297},
    };
    return glyphs.value(symbol, 0);
}

}  // namespace

void drawSymbol(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color, int pixelSize) {
    const uint cp = codePoint(symbol);
    const QString family = symbolFontFamily();
    if (!cp || family.isEmpty()) return;
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const char32_t ch = cp;
    painter.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&ch, 1));
    painter.restore();
}

QPixmap symbolPixmap(const QString& symbol, const QColor& color, int pixelSize, QSize size) {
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
    const qreal inset = width / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

}  // namespace vigil::style
