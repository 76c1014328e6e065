#pragma once
// Symbols by name. The names the screens use ("bolt.fill", "sparkles", "cpu",
// ...) map in one table to glyphs of the Material Design Icons font, drawn at a
// size and tinted. A few symbols the font lacks are drawn as paths in the same
// box ("snowflake"). A name that is in neither draws nothing in its frame.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace vigil::kit {

// The icon font file; $VIGILOMETER_SYMBOL_FONT overrides it.
QString symbolFontPath();

// The icon font's family, loaded once; empty when the font cannot be loaded.
QString symbolFontFamily();

// The whole name table.
const QHash<QString, char32_t>& symbolTable();

// The glyph's code point, or 0 when the name is unknown or drawn as a path.
char32_t symbolCodePoint(const QString& name);
// Whether the name draws something: a glyph of the font or a drawn symbol.
bool hasSymbol(const QString& name);
// Every name that draws something, sorted.
QStringList symbolNames();

// The glyph for a symbol shown at a nominal point size is drawn a little
// larger, as the icon font leaves a margin inside each glyph.
int symbolGlyphPixelSize(int pointSize);
// The square box a symbol of that point size takes.
int symbolBoxSize(int pointSize);

QFont symbolFont(int pointSize);

// Draws the symbol centred in rect (or aligned as asked). Unknown names and a
// missing font draw nothing.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color, int pointSize,
                 Qt::Alignment alignment = Qt::AlignCenter);

// The symbol on a transparent square pixmap of symbolBoxSize(pointSize).
QPixmap symbolPixmap(const QString& name, int pointSize, const QColor& color, qreal devicePixelRatio = 1.0);

// A widget that shows one tinted symbol. Its frame is the symbol's box, or a
// fixed width when one is set (the symbol then sits centred in it).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    explicit SymbolView(const QString& name = QString(), int pointSize = 12, const QColor& color = QColor(255, 255, 255),
                        QWidget* parent = nullptr);

    QString symbolName() const { return m_name; }
    void setSymbolName(const QString& name);
    int pointSize() const { return m_pointSize; }
    void setPointSize(int pointSize);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // A fixed frame width (0 = the symbol's own box).
    void setFrameWidth(int width);
    int frameWidth() const { return m_frameWidth; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refit();
    QString m_name;
    int m_pointSize = 12;
    QColor m_color;
    int m_frameWidth = 0;
};

// A symbol centred on a filled circle (or a square with rounded corners) of
// its own tint: the icon badges of cards and banners. A named hue shows as
// hueAsShown over the tint, as text in that hue would.
class SymbolBadge : public QWidget {
    Q_OBJECT
public:
    SymbolBadge(int side, int symbolPointSize, QWidget* parent = nullptr);
    // A square with corners of this radius instead of a circle.
    void setCornerRadius(double radius);

    void set(const QString& symbol, const QColor& fill, const QColor& symbolColor);
    QString symbolName() const { return m_symbol; }
    int symbolPointSize() const { return m_symbolPointSize; }
    QColor fill() const { return m_fill; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    int m_symbolPointSize;
    double m_cornerRadius = -1;  // a circle
    QString m_symbol;
    QColor m_fill;
    QColor m_color;
};

}  // namespace vigil::kit
