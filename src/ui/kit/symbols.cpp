/*
 * Maps symbol names either to code points of an icon font, loaded once from a file path that an
 * environment variable can override, or to a small table of functions that draw the symbol as
 * paths. paintSymbol is the one drawing routine. It checks the drawn table first and otherwise
 * renders the code point as a single character in the symbol font. symbolPixmap, SymbolView and
 * SymbolBadge all paint through it, sizing their square from symbolBoxSize, which equals the glyph
 * pixel size (1.25 times the point size).
 */
#include "ui/kit/symbols.h"

#include <QFontDatabase>
#include <QPainter>
#include <QRawFont>
#include <QtMath>
#include <cmath>

#include "ui/kit/theme.h"

namespace vigil::kit {

QString symbolFontPath() {
    // qgetenv yields an empty array both when the variable is unset and when it is set to nothing,
    // so either case falls back to the fixed path.
    const QByteArray env = qgetenv("VIGILOMETER_SYMBOL_FONT");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStringLiteral("/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf");
}

QString symbolFontFamily() {
    // The lambda runs once per process, so a failed load is cached too: the family stays empty for
    // the process's lifetime even if the font file appears later.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(symbolFontPath());
        if (id < 0) return QString();
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

// Built once from the included list of name and code-point pairs, and shared by reference
// afterwards.
const QHash<QString, char32_t>& symbolTable() {
    // Code points of the Material Design Icons font as Debian ships it.
    static const QHash<QString, char32_t> table = {
#include "ui/kit/symbol_table.inc"
    };
    return table;
}

namespace {

using SymbolDrawing = void (*)(QPainter&, const QRectF& box, const QColor&);

// A plain six-armed snowflake filling the box as the font's glyphs do (a
// twelfth of margin each side): three strokes through the centre, each arm
// with a pair of short branches.
void drawSnowflake(QPainter& p, const QRectF& box, const QColor& color) {
    // The arms reach 0.42 of the shorter side from the centre. For a 15-pixel box that gives
    // 6.3-pixel arms, a pen of max(1, 1.35) = 1.35, forks at 3.65 and branches 2.27 long.
    const qreal size = std::min(box.width(), box.height());
    const QPointF centre = box.center();
    const qreal arm = size * 0.42;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, std::max<qreal>(1.0, size * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < 6; ++k) {
        // The first arm points straight up at 90 degrees; the sine is negated because y grows
        // downward on the painter.
        const qreal angle = qDegreesToRadians(90.0 + 60.0 * k);
        const QPointF along(std::cos(angle), -std::sin(angle));
        p.drawLine(centre, centre + along * arm);
        const QPointF fork = centre + along * (arm * 0.58);
        for (const qreal side : {-45.0, 45.0}) {
            const qreal branch = angle + qDegreesToRadians(side);
            p.drawLine(fork, fork + QPointF(std::cos(branch), -std::sin(branch)) * (arm * 0.36));
        }
    }
}

const QHash<QString, SymbolDrawing>& drawnSymbols() {
    static const QHash<QString, SymbolDrawing> table = {
        {QStringLiteral("snowflake"), &drawSnowflake},
    };
    return table;
}

}  // namespace

// 0 serves as the "no glyph" marker for hasSymbol and paintSymbol, so a name found only in the
// drawn table also gives 0.
char32_t symbolCodePoint(const QString& name) { return symbolTable().value(name, 0); }

bool hasSymbol(const QString& name) { return symbolCodePoint(name) != 0 || drawnSymbols().contains(name); }

QStringList symbolNames() {
    QStringList names = symbolTable().keys() + drawnSymbols().keys();
    names.sort();
    return names;
}

// lround rounds half away from zero, and the floor of 1 keeps zero or negative sizes drawable. For
// example, 12 gives 15 pixels and 0 gives 1.
int symbolGlyphPixelSize(int pointSize) { return std::max(1, static_cast<int>(std::lround(pointSize * 1.25))); }

int symbolBoxSize(int pointSize) { return symbolGlyphPixelSize(pointSize); }

QFont symbolFont(int pointSize) {
    QFont f(symbolFontFamily());
    f.setPixelSize(symbolGlyphPixelSize(pointSize));
    // Without merging, Qt draws every code point from the icon font alone and does not borrow a
    // glyph from another family.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color, int pointSize,
                 Qt::Alignment alignment) {
    // Drawn symbols are checked first, so they still draw when the icon font failed to load.
    if (const SymbolDrawing draw = drawnSymbols().value(name)) {
        // The glyph's square, placed in rect as the text of a glyph would be.
        const qreal side = symbolGlyphPixelSize(pointSize);
        QRectF box(0, 0, side, side);
        box.moveCenter(rect.center());
        // The box is centred first, and each edge flag then overrides one axis, so
        // AlignLeft|AlignVCenter moves only x.
        if (alignment & Qt::AlignLeft) box.moveLeft(rect.left());
        if (alignment & Qt::AlignRight) box.moveRight(rect.right());
        if (alignment & Qt::AlignTop) box.moveTop(rect.top());
        if (alignment & Qt::AlignBottom) box.moveBottom(rect.bottom());
        // The drawing function sets its own pen, brush and hints; save and restore keep them from
        // leaking to the caller.
        painter.save();
        draw(painter, box, color);
        painter.restore();
        return;
    }
    const char32_t cp = symbolCodePoint(name);
    if (cp == 0 || symbolFontFamily().isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(symbolFont(pointSize));
    painter.setPen(color);
    // fromUcs4 turns a code point above U+FFFF into a surrogate pair, so one character is drawn
    // either way.
    painter.drawText(rect, static_cast<int>(alignment), QString::fromUcs4(&cp, 1));
    painter.restore();
}

QPixmap symbolPixmap(const QString& name, int pointSize, const QColor& color, qreal devicePixelRatio) {
    const int box = symbolBoxSize(pointSize);
    // The pixmap holds box times ratio device pixels while painting uses logical coordinates; for
    // example, box 15 at ratio 2 gives 30x30 pixels drawn as 15x15.
    QPixmap pm(QSize(box, box) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintSymbol(p, QRectF(0, 0, box, box), name, color, pointSize);
    return pm;
}

SymbolView::SymbolView(const QString& name, int pointSize, const QColor& color, QWidget* parent)
    : QWidget(parent), m_name(name), m_pointSize(pointSize), m_color(color) {
    setAttribute(Qt::WA_TranslucentBackground);
    refit();
}

void SymbolView::setSymbolName(const QString& name) {
    // Only the point size and frame width change the box, so a new name needs a repaint but no
    // refit.
    if (name == m_name) return;
    m_name = name;
    update();
}

void SymbolView::setPointSize(int pointSize) {
    m_pointSize = pointSize;
    refit();
    update();
}

void SymbolView::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void SymbolView::setFrameWidth(int width) {
    m_frameWidth = width;
    refit();
    update();
}

QSize SymbolView::sizeHint() const {
    const int box = symbolBoxSize(m_pointSize);
    // The height is always the symbol box. For example, point size 12 with frame width 40 gives
    // 40x15.
    return QSize(m_frameWidth > 0 ? m_frameWidth : box, box);
}

void SymbolView::refit() {
    // A fixed size pins both minimum and maximum to the hint, so layouts cannot stretch the view.
    setFixedSize(sizeHint());
    updateGeometry();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSymbol(p, QRectF(rect()), m_name, hueAsShown(m_color, this), m_pointSize);
}

SymbolBadge::SymbolBadge(int side, int symbolPointSize, QWidget* parent)
    : QWidget(parent), m_side(side), m_symbolPointSize(symbolPointSize) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through the badge to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolBadge::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    update();
}

void SymbolBadge::set(const QString& symbol, const QColor& fill, const QColor& symbolColor) {
    if (symbol == m_symbol && fill == m_fill && symbolColor == m_color) return;
    m_symbol = symbol;
    m_fill = fill;
    m_color = symbolColor;
    update();
}

void SymbolBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_side, m_side);
    // The default of -1 draws a circle. A radius of 0 gives a plain square, because
    // continuousRoundedRect falls back to addRect.
    if (m_cornerRadius < 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawEllipse(box);
    } else {
        p.fillPath(continuousRoundedRect(box, m_cornerRadius), m_fill);
    }
    // The symbol stands on its own tint: a named hue takes its readable
    // variant against the tint over what lies beneath the badge.
    paintSymbol(p, box, m_symbol, hueAsShown(m_color, this, m_fill, kSymbolOnTintContrast), m_symbolPointSize);
}

}  // namespace vigil::kit
