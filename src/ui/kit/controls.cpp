/*
 * Implements the kit's hand-painted controls: two button kinds, an on/off switch, a segmented
 * picker, a progress bar and a spinner. Each setter stores its value and calls update() to
 * repaint. Setters that change the content size also call updateGeometry(), so layouts ask
 * sizeHint() again. Each paintEvent centres its content with the same measurements its sizeHint
 * uses. Some colours are adjusted by contrast against what shows behind the widget. The spinner
 * paints through OpaqueLayer::paintLayer and advances on the shared frame driver's clock through a
 * FrameClient.
 */
#include "ui/kit/controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "ui/kit/colors.h"
#include "ui/kit/shapes.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/kit/typography.h"

namespace vigil::kit {

// NoFocus keeps a click from taking keyboard focus. The font and colour set here are defaults that
// setLabelText replaces.
PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_font = systemFont(12);
    m_textColor = primaryLabel();
}

void PlainButton::setSymbol(const QString& name, int pointSize, const QColor& color) {
    // Setting the same symbol again is skipped, so it causes no relayout or repaint.
    if (name == m_symbol && pointSize == m_symbolSize && color == m_symbolColor) return;
    m_symbol = name;
    m_symbolSize = pointSize;
    m_symbolColor = color;
    updateGeometry();
    update();
}

void PlainButton::setLabelText(const QString& text, const QFont& font, const QColor& color) {
    m_text = text;
    m_font = font;
    m_textColor = color;
    // Keeps QAbstractButton::text() in step with m_text, which is what this class measures and
    // draws.
    setText(text);
    updateGeometry();
    update();
}

void PlainButton::setContentSpacing(int spacing) {
    m_spacing = spacing;
    updateGeometry();
}

// Width is the symbol box, plus the spacing only when text follows, plus the text advance; height
// is the taller of the two. For example, a 16-pixel box, 4 of spacing and 40 pixels of text give a
// width of 60.
QSize PlainButton::sizeHint() const {
    int w = 0, h = 0;
    if (!m_symbol.isEmpty()) {
        w = symbolBoxSize(m_symbolSize);
        h = w;
    }
    if (!m_text.isEmpty()) {
        const QFontMetrics fm(m_font);
        if (w > 0) w += m_spacing;
        w += fm.horizontalAdvance(m_text);
        h = std::max(h, fm.height());
    }
    // An empty button still hints 1x1 rather than a zero size.
    return QSize(std::max(w, 1), std::max(h, 1));
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The later setOpacity replaces the earlier one, so a disabled button drawn while pressed uses
    // 0.4, not 0.24.
    if (isDown()) p.setOpacity(0.6);
    if (!isEnabled()) p.setOpacity(0.4);
    const QSize hint = sizeHint();
    // Content is centred as one block. For example, a width of 100 and a hint of 60 start it at x
    // = 20. A button narrower than its hint gets a negative x, so the content overflows evenly on
    // both sides.
    double x = (width() - hint.width()) / 2.0;
    if (!m_symbol.isEmpty()) {
        const int box = symbolBoxSize(m_symbolSize);
        paintSymbol(p, QRectF(x, (height() - box) / 2.0, box, box), m_symbol, hueAsShown(m_symbolColor, this),
                    m_symbolSize);
        // The gap is added only when text follows, matching sizeHint.
        x += box + (m_text.isEmpty() ? 0 : m_spacing);
    }
    if (!m_text.isEmpty()) {
        p.setFont(m_font);
        p.setPen(hueAsShown(m_textColor, this));
        // The text box runs from x to the right edge and is left-aligned, so the text starts right
        // after the symbol.
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }
}

// Prominent starts with a blue fill and white text. Bordered starts with white at alpha 26 and the
// primary label colour.
FilledButton::FilledButton(const QString& text, Style style, QWidget* parent) : QAbstractButton(parent), m_style(style) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    m_tint = style == Style::Prominent ? blue() : QColor(255, 255, 255, 26);
    m_textColor = style == Style::Prominent ? white() : primaryLabel();
    m_font = systemFont(13, QFont::Medium);
}

void FilledButton::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}
void FilledButton::setSymbol(const QString& name) {
    m_symbol = name;
    updateGeometry();
    update();
}
void FilledButton::setLabelFont(const QFont& font) {
    m_font = font;
    updateGeometry();
    update();
}
void FilledButton::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}
void FilledButton::setCornerRadius(double radius) {
    m_radius = radius;
    update();
}

void FilledButton::setPadding(QMargins padding) {
    m_padding = padding;
    updateGeometry();
    update();
}
void FilledButton::setContentSpacing(int spacing) {
    m_spacing = spacing;
    updateGeometry();
    update();
}

QSize FilledButton::sizeHint() const {
    const QFontMetrics fm(m_font);
    // The symbol box is sized from the font's pixel size, the same way paintEvent sizes it.
    const int symBox = m_symbol.isEmpty() ? 0 : symbolBoxSize(m_font.pixelSize());
    const int sym = symBox + (symBox && !text().isEmpty() ? m_spacing : 0);
    // Padding is added only here; paintEvent centres the content in whatever size the button gets.
    // With no symbol, 50 pixels of text and the default padding give a width of 70 and a height of
    // the font height plus 8.
    return QSize(fm.horizontalAdvance(text()) + sym + m_padding.left() + m_padding.right(),
                 std::max(fm.height(), symBox) + m_padding.top() + m_padding.bottom());
}

namespace {
// A light page shows a named hue's fill lighter than a dark one does (its
// opacity lets the page through): where the label does not read on it, the
// fill is darkened, its hue kept, only as far as needed.
QColor readableFill(const QColor& fill, const QColor& text, const QColor& behind) {
    // Colours that are not named hues, and invalid text colours, are returned unchanged.
    if (!isNamedHue(fill) || !text.isValid()) return fill;
    auto reads = [&](const QColor& f) {
        const QColor shown = composite(f, behind);
        return contrastRatio(composite(text, shown), shown) >= kBoldTextContrast;
    };
    // Darker text is left alone as well: darkening the fill would only lower its contrast.
    if (reads(fill) || contrastRatio(text, black()) < contrastRatio(text, white())) return fill;
    // Scales the RGB channels down 1% per step (t = 0.99, 0.98, … 0) and keeps the alpha. The
    // first fill that reads is returned, so the fill is darkened no more than needed. If even
    // black fails, the original fill is returned.
    for (int step = 1; step <= 100; ++step) {
        const double t = 1.0 - step / 100.0;
        QColor c;
        c.setRgbF(float(fill.redF() * t), float(fill.greenF() * t), float(fill.blueF() * t));
        c.setAlpha(fill.alpha());
        if (reads(c)) return c;
    }
    return fill;
}
}  // namespace

void FilledButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Recomputed on every paint, because what shows behind the button can change.
    QColor fill = readableFill(m_tint, m_textColor, shownBehind(this));
    // darker(120) divides the colour's value by 1.2.
    if (isDown()) fill = fill.darker(120);
    // Opacity dims the fill, the symbol and the text together.
    if (!isEnabled()) p.setOpacity(0.45);
    p.fillPath(continuousRoundedRect(QRectF(rect()), m_radius), fill);
    // A named hue on a tint (its own, mostly) is made readable over what shows.
    const QColor textColor = hueAsShown(m_textColor, this, fill);
    const QFontMetrics fm(m_font);
    const int textW = fm.horizontalAdvance(text());
    const int symW = m_symbol.isEmpty() ? 0 : symbolBoxSize(m_font.pixelSize());
    const int gap = (symW && !text().isEmpty()) ? m_spacing : 0;
    // Centred like PlainButton, using the same symbol, gap and text measurements as sizeHint,
    // without the padding.
    double x = (width() - (textW + symW + gap)) / 2.0;
    if (symW) {
        paintSymbol(p, QRectF(x, (height() - symW) / 2.0, symW, symW), m_symbol, textColor, m_font.pixelSize());
        x += symW + gap;
    }
    p.setFont(m_font);
    p.setPen(textColor);
    p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// The fixed size is the 32x18 sizeHint, so layouts cannot stretch the switch.
ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent), m_tint(blue()) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

namespace {
// Least contrast of the knob against its track.
constexpr double kKnobContrast = 1.5;
// A dark knob that stands out from a light track by at least 3:1.
QColor knobOnLightTrack(const QColor& trackShown) {
    // Starts from black at alpha 204 over a transparent base and asks readableForeground for a
    // colour that reaches kBoldTextContrast against the track as it is shown.
    return readableForeground(QColor(0, 0, 0, 204), QColor(0, 0, 0, 0), trackShown, kBoldTextContrast);
}
}  // namespace

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool light = colorScheme(this) == ColorScheme::Light;
    const QColor off = light ? QColor(0, 0, 0, 40) : QColor(255, 255, 255, 45);
    const QColor track = isChecked() ? m_tint : off;
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    // A corner radius of half the height draws a pill.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The knob leaves 1.5 pixels of margin on each side. With the 17-pixel inset rect, d = 14;
    // when checked, the knob sits 1.5 pixels in from the right end.
    const double d = r.height() - 3;
    const double x = isChecked() ? r.right() - d - 1.5 : r.left() + 1.5;
    // The knob is white. Switched on with a tint nearly as light as white (a
    // white or bright cyan accent) it would melt into the track and "on"
    // would look like a plain light bar, so there it is dark.
    const QColor trackShown = composite(track, shownBehind(this));
    // Only the checked track can melt the knob; the unchecked track is always the faint
    // translucent grey.
    const bool melts = isChecked() && contrastRatio(white(), trackShown) < kKnobContrast;
    const QColor knob = melts ? knobOnLightTrack(trackShown) : white();
    p.setBrush(knob);
    p.drawEllipse(QRectF(x, r.top() + 1.5, d, d));
}

// The default tint fills the selected segment only in the dark scheme; the light scheme always
// uses opaque white.
SegmentedPicker::SegmentedPicker(const QStringList& options, QWidget* parent)
    : QWidget(parent), m_options(options), m_tint(QColor(255, 255, 255, 60)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedPicker::setOptions(const QStringList& options) {
    m_options = options;
    // Keeps the index in range when the list shrinks. This reset does not emit
    // currentIndexChanged.
    if (m_current >= m_options.size()) m_current = 0;
    updateGeometry();
    update();
}

void SegmentedPicker::setCurrentIndex(int index) {
    // Out-of-range and unchanged indexes are ignored, so the signal fires only on a real change.
    if (index < 0 || index >= m_options.size() || index == m_current) return;
    m_current = index;
    update();
    emit currentIndexChanged(index);
}

void SegmentedPicker::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

QRect SegmentedPicker::segmentRect(int index) const {
    if (m_options.isEmpty()) return {};
    // Edges come from truncating index × w, so neighbouring segments share an edge and the last
    // one ends exactly at the width. For example, a width of 100 with 3 options gives x = 0, 33,
    // 66 with widths 33, 33 and 34.
    const double w = double(width()) / m_options.size();
    return QRect(int(index * w), 0, int((index + 1) * w) - int(index * w), height());
}

QSize SegmentedPicker::sizeHint() const {
    const QFontMetrics fm(systemFont(12));
    int w = 0;
    for (const QString& o : m_options) w = std::max(w, fm.horizontalAdvance(o));
    // Every segment is as wide as the widest label plus 20. For example, a widest label of 40 with
    // 3 options gives 180x22; an empty list is counted as one segment.
    return QSize(int((w + 20) * std::max<qsizetype>(1, m_options.size())), 22);
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool light = colorScheme(this) == ColorScheme::Light;
    p.fillPath(continuousRoundedRect(QRectF(rect()), 6), light ? QColor(0, 0, 0, 20) : QColor(255, 255, 255, 20));
    p.setFont(systemFont(12, QFont::Medium));
    for (int i = 0; i < m_options.size(); ++i) {
        // The 2-pixel inset leaves a gap between the selection and the rounded background.
        const QRectF seg = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        if (i == m_current) p.fillPath(continuousRoundedRect(seg, 5), light ? QColor(255, 255, 255) : m_tint);
        p.setPen(primaryLabel(light ? ColorScheme::Light : ColorScheme::Dark));
        p.drawText(seg, Qt::AlignCenter | Qt::TextSingleLine, m_options[i]);
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
    for (int i = 0; i < m_options.size(); ++i)
        if (segmentRect(i).contains(event->position().toPoint())) setCurrentIndex(i);
}

LinearProgress::LinearProgress(QWidget* parent) : QWidget(parent), m_tint(blue()) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearProgress::setValue(double value, double total) {
    // The share is value / total only when total is positive and finite; otherwise it is 0. For
    // example, 3 of 4 gives 0.75, 5 of 4 clamps to 1, and a total of 0 gives 0.
    double f = (total > 0 && std::isfinite(total)) ? value / total : 0.0;
    if (!std::isfinite(f)) f = 0.0;
    f = std::clamp(f, 0.0, 1.0);
    // An unchanged share skips the repaint.
    if (f == m_fraction) return;
    m_fraction = f;
    update();
}

void LinearProgress::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

void LinearProgress::setVisualScaleY(double scale) {
    m_scaleY = scale;
    update();
}

void LinearProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The bar is centred in the fixed 6-pixel height. A scale above 1.5 makes it taller than the
    // widget, and the part outside is clipped.
    const double thickness = 4.0 * m_scaleY;
    const double y = (height() - thickness) / 2.0;
    const QRectF track(0, y, width(), thickness);
    const bool light = colorScheme(this) == ColorScheme::Light;
    p.setPen(Qt::NoPen);
    p.setBrush(light ? QColor(0, 0, 0, 26) : QColor(255, 255, 255, 38));
    p.drawRoundedRect(track, thickness / 2, thickness / 2);
    // The filled part starts at the left edge and is width × fraction long.
    if (m_fraction > 0) {
        p.setBrush(m_tint);
        p.drawRoundedRect(QRectF(0, y, width() * m_fraction, thickness), thickness / 2, thickness / 2);
    }
}

Spinner::Spinner(QWidget* parent) : OpaqueLayer(parent), m_color(QColor(255, 255, 255)) {
    // Every other frame of the driver: a step each 80 ms.
    m_frames = new FrameClient(
        this,
        [this](qint64 now) {
            // The step is derived from the clock rather than counted. Skipped frames or time spent
            // off screen therefore cause no drift, and the layer repaints only when the leading
            // spoke changes.
            const int step = stepAt(now);
            if (step == m_step) return;
            m_step = step;
            updateLayer();
        },
        kStepMs / FrameDriver::kFrameMs);
    // Wanted from the start; the FrameClient runs only while the spinner is on screen.
    m_frames->setWanted(true);
}

void Spinner::setScale(double scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    updateLayer();
}

void Spinner::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    updateLayer();
}

void Spinner::paintLayer(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    // Draws about the centre in nominal units. Spokes reach radius 14 and the round cap adds 1.5,
    // giving 15.5, inside the 16 of the nominal 32x32 size.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(m_scale, m_scale);
    const double outer = 14, inner = 7.5;
    for (int i = 0; i < 12; ++i) {
        // Age counts how many steps spoke i is behind the leading spoke. With m_step 3 and i = 1,
        // age is 2 and opacity is 0.86; the oldest spoke, at age 11, has opacity 0.23.
        const int age = (m_step - i + 12) % 12;
        p.setPen(QPen(withOpacity(m_color, 1.0 - age * 0.07), 3, Qt::SolidLine, Qt::RoundCap));
        p.save();
        // Twelve spokes 30 degrees apart; spoke i points up rotated by i × 30 degrees.
        p.rotate(i * 30.0);
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.restore();
    }
}

}  // namespace vigil::kit
