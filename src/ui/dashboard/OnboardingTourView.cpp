/*
 * Draws the onboarding tour overlay and the pieces of its card. OnboardingTourView owns the model,
 * a CardShadow wrapper holding the card frame, a progress row, a content area for step views, a
 * divider and the Back, Skip and Next buttons. The model's stepChanged signal drives applyStep,
 * which fades the backdrop, springs the card to the rect for the new step, slides a freshly built
 * step view in over the old one and refreshes the buttons. A mask lets clicks pass to the
 * dashboard whenever the backdrop is fully clear. The show and hide events call the model's
 * appear() and disappear(), and makeTourStep builds each step's content from the theme and the
 * model.
 */
#include "ui/dashboard/OnboardingTourView.h"

#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QShowEvent>
#include <QTextLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "services/ThemeManager.h"
#include "services/WorkspacePersona.h"
#include "ui/app_style.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/kit/colors.h"
#include "ui/kit/layout.h"
#include "ui/kit/shapes.h"
#include "ui/kit/symbols.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/typography.h"
#include "ui/tour_popover_step.h"

namespace vigil {

namespace tour {

namespace {

// The card sits on a fixed dark fill, so its texts use the dark scheme's
// label colours under every theme.
QColor secondaryText() { return kit::secondaryLabel(kit::ColorScheme::Dark); }
QColor primaryText() { return kit::primaryLabel(kit::ColorScheme::Dark); }
// The card's solid fill.
QColor cardFill() { return QColor(20, 22, 30); }

// White on an accent fill over the card, or the readable foreground where
// white does not read on it.
QColor labelOn(const QColor& fill) { return kit::readableForeground(kit::white(), fill, cardFill()); }

// A label over a gradient from one fill to another: white where it reads at
// both ends, otherwise the readable foreground that stands out more at its
// worse end.
QColor labelOnGradient(const QColor& from, const QColor& to) {
    // When white reads at both ends, labelOn returns white for both, and the comparison below is
    // skipped.
    const QColor a = labelOn(from);
    const QColor b = labelOn(to);
    if (a == b) return a;
    // Composites each fill over the card colour, so translucent accents are judged as they appear,
    // then returns the lower of the two contrast ratios.
    const auto worstEnd = [&](const QColor& text) {
        const QColor f = kit::composite(from, cardFill());
        const QColor t = kit::composite(to, cardFill());
        return std::min(kit::contrastRatio(kit::composite(text, f), f), kit::contrastRatio(kit::composite(text, t), t));
    };
    // A tie goes to the label chosen for the gradient's start.
    return worstEnd(a) >= worstEnd(b) ? a : b;
}

QFont rounded(int px, QFont::Weight weight) { return kit::systemFont(px, weight, kit::FontDesign::Rounded); }

TourLogo::Source& logoSource() {
    // Empty until TourLogo::setSource stores one, in which case TourLogo falls back to
    // style::logoPixmap.
    static TourLogo::Source source;
    return source;
}

}  // namespace

// ---- wrapped text ----

QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    // Empty text or a width of zero or less yields no lines, so heightForWidth returns only the
    // margins.
    if (text.isEmpty() || width <= 0) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // A single word wider than the line is broken mid-word instead of overflowing.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int cutAt = -1;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // When maxLines is positive and only the last slot is left, layout stops and the rest of
        // the text, from this line's start, is elided into that slot. For example, with maxLines 2
        // and text that wraps to four lines, line one is kept and lines two to four become one
        // elided line. maxLines of zero or less means no limit.
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            cutAt = line.textStart();
            break;
        }
        // Trimming drops the whitespace left at each wrap point.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (cutAt >= 0) {
        const QString rest = text.mid(cutAt).trimmed();
        lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}

SpacedText::SpacedText(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
                       int lineSpacing, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color), m_alignment(alignment), m_lineSpacing(lineSpacing),
      m_maxLines(maxLines) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

QStringList SpacedText::displayedLines() const {
    const QMargins m = contentsMargins();
    return wrappedLines(m_text, m_font, width() - m.left() - m.right(), m_maxLines);
}

int SpacedText::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // Uses the same wrapping as painting, so the height the layout reserves matches the lines
    // drawn.
    const int n = wrappedLines(m_text, m_font, width - m.left() - m.right(), m_maxLines).size();
    if (n == 0) return m.top() + m.bottom();
    // For example, three lines at a font height of 16 with a spacing of 3 and no margins give 3×16
    // + 2×3 = 54.
    return m.top() + m.bottom() + n * QFontMetrics(m_font).height() + (n - 1) * m_lineSpacing;
}

QSize SpacedText::sizeHint() const {
    const QMargins m = contentsMargins();
    // The preferred width is the unwrapped text width capped at 400, plus margins; the height then
    // follows from wrapping at that width.
    const int w = std::min(QFontMetrics(m_font).horizontalAdvance(m_text), 400) + m.left() + m.right();
    return {w, heightForWidth(w)};
}

QSize SpacedText::minimumSizeHint() const { return {40, QFontMetrics(m_font).height()}; }

void SpacedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color);
    const QRect r = contentsRect();
    const int lineHeight = QFontMetrics(m_font).height();
    int y = r.top();
    for (const QString& line : displayedLines()) {
        // Each line gets a row one font height tall; the alignment places it horizontally within
        // the contents width.
        p.drawText(QRect(r.left(), y, r.width(), lineHeight), int(m_alignment | Qt::AlignVCenter), line);
        y += lineHeight + m_lineSpacing;
    }
}

// ---- persona card ----

PersonaCard::PersonaCard(const QString& title, const QString& icon, const QColor& color, bool isSelected,
                         std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_icon(icon), m_color(color), m_selected(isSelected) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(85, 68);
    // The action is moved into the lambda. A null action leaves the card without a click handler.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void PersonaCard::setSelectedCard(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

void PersonaCard::setColor(const QColor& color) {
    m_color = color;
    update();
}

// A selected card is filled with its colour, so symbol and title switch to a label that reads on
// it; unselected cards draw the colour on a faint white fill.
QColor PersonaCard::symbolColor() const { return m_selected ? labelOn(m_color) : m_color; }
QColor PersonaCard::titleColor() const { return m_selected ? labelOn(m_color) : primaryText(); }
QColor PersonaCard::fillColor() const { return m_selected ? m_color : kit::withOpacity(kit::white(), 0.04); }
QColor PersonaCard::borderColor() const { return m_selected ? m_color : kit::withOpacity(kit::white(), 0.1); }

void PersonaCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QPainterPath shape = kit::continuousRoundedRect(r, 10);
    p.fillPath(shape, fillColor());
    p.setPen(QPen(borderColor(), 1));
    p.drawPath(kit::continuousRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10));
    // The pressed shade goes over the fill and the border alike.
    if (isDown()) p.fillPath(shape, QColor(0, 0, 0, 40));
    const QFont titleFont = kit::systemFont(10, QFont::Bold);
    const int box = kit::symbolBoxSize(18);
    const int textHeight = QFontMetrics(titleFont).height();
    // Centres the block made of the symbol box, a 6-pixel gap and one title line inside the card's
    // 68-pixel height.
    const double top = (height() - (box + 6 + textHeight)) / 2.0;
    kit::paintSymbol(p, QRectF(0, top, width(), box), m_icon, symbolColor(), 18);
    p.setFont(titleFont);
    p.setPen(titleColor());
    p.drawText(QRectF(0, top + box + 6, width(), textHeight), Qt::AlignCenter, m_title);
}

// ---- preset badge ----

namespace {
QFont badgeFont() { return kit::systemFont(9, QFont::Bold); }
}  // namespace

PresetMiniBadge::PresetMiniBadge(const QString& title, const QString& icon, const QColor& color, QWidget* parent)
    : QWidget(parent), m_title(title), m_icon(icon), m_color(color) {
    setAccessibleName(title);
    setFixedSize(sizeHint());
}

QSize PresetMiniBadge::sizeHint() const {
    const QFontMetrics fm(badgeFont());
    const int symbol = kit::symbolBoxSize(10);
    // Width is 8 padding, the symbol box, a 4 gap, the title and 8 padding. Height is 4 above and
    // 4 below the taller of symbol and text.
    return {8 + symbol + 4 + fm.horizontalAdvance(m_title) + 8, 4 + std::max(symbol, fm.height()) + 4};
}

void PresetMiniBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(kit::continuousRoundedRect(QRectF(rect()), 6), kit::withOpacity(m_color, 0.15));
    const int symbol = kit::symbolBoxSize(10);
    kit::paintSymbol(p, QRectF(8, 0, symbol, height()), m_icon, m_color, 10);
    p.setFont(badgeFont());
    p.setPen(m_color);
    p.drawText(QRectF(8 + symbol + 4, 0, width() - (8 + symbol + 4), height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_title);
}

// ---- guide row ----

MenuGuideRow::MenuGuideRow(const QString& icon, const QColor& color, const QString& title, const QString& desc,
                           QWidget* parent)
    : QWidget(parent), m_title(title) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = kit::hstack(10);
    setLayout(row);
    auto* symbol = new kit::SymbolView(icon, 14, color, this);
    symbol->setFrameWidth(20);
    symbol->setContentsMargins(0, 1, 0, 0);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = kit::vstack(1);
    auto* titleText = new kit::Text(title, kit::systemFont(11, QFont::Bold), kit::white(), this);
    titleText->setObjectName(QStringLiteral("guideTitle"));
    texts->addWidget(titleText);
    // The description is limited to two lines, with the rest elided.
    m_desc = new SpacedText(desc, kit::systemFont(10), secondaryText(), Qt::AlignLeft, 0, 2, this);
    m_desc->setObjectName(QStringLiteral("guideDescription"));
    texts->addWidget(m_desc);
    row->addLayout(texts, 1);
}

// ---- logo ----

void TourLogo::setSource(Source source) { logoSource() = std::move(source); }

TourLogo::TourLogo(const AppTheme& theme, QWidget* parent) : QWidget(parent), m_theme(theme) {
    setObjectName(QStringLiteral("tourLogo"));
    // The logo sits on the card's solid fill and paints that fill itself, so a
    // pulse frame repaints this square alone, not the card, the backdrop and
    // the dashboard underneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
    // Looked up each time the step is built: the application's image, else none.
    const auto& source = logoSource();
    // An installed source replaces the application's logo, for example in a test; either way the
    // image is requested at 42 points and a pixel ratio of 2.0.
    m_logo = source ? source(42, 2.0) : style::logoPixmap(42, 2.0);
}

TourLogo::~TourLogo() = default;

void TourLogo::setLogoScale(double scale) {
    m_scale = scale;
    // Redraw only when the drawn circle grows or shrinks by half a pixel.
    if (std::abs(scale - m_paintedScale) * width() >= 0.5 || scale == 1.0) update();
}

bool TourLogo::isPulsing() const { return m_pulse && m_pulse->isActive(); }

double TourLogo::pulseScaleAt(qint64 ms) {
    // The period is 2400 ms. The leg runs 0..2 and folds into 0..1..0, then is eased and scaled by
    // 0.15. For example, at 600 ms and at 1800 ms the progress is 0.5, giving a scale of 1.075.
    // Negative times count as 0.
    const double leg = double(std::max<qint64>(0, ms) % 2400) / 1200.0;
    const double progress = leg <= 1.0 ? leg : 2.0 - leg;
    return 1.0 + 0.15 * QEasingCurve(QEasingCurve::InOutSine).valueForProgress(progress);
}

void TourLogo::showEvent(QShowEvent* e) {
    // Swings between 1.0 and 1.15, 1.2 s each way, while the step shows, on
    // the shared frame driver (which stops while the window is minimised).
    if (!m_pulse) {
        // Created once, on the first show, and parented to the logo. Its phase is measured from
        // m_pulseStartMs.
        m_pulse = new kit::FrameClient(this, [this](qint64 now) { setLogoScale(pulseScaleAt(now - m_pulseStartMs)); });
    }
    // The phase restarts only when the pulse was not already wanted, so a repeated show does not
    // jump the pulse.
    if (!m_pulse->isWanted()) {
        m_pulseStartMs = kit::FrameDriver::shared().now();
        m_pulse->setWanted(true);
    }
    QWidget::showEvent(e);
}

void TourLogo::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // A spontaneous hide, such as the window being minimised, keeps the pulse wanted. Only an
    // explicit hide stops it and resets the scale.
    if (e->spontaneous()) return;
    if (m_pulse) m_pulse->setWanted(false);
    m_scale = 1.0;
}

void TourLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The opaque-paint attribute means nothing is drawn underneath, so the card fill is painted
    // here.
    p.fillRect(rect(), cardFill());
    // setLogoScale measures its repaint threshold from this value.
    m_paintedScale = m_scale;
    const QPointF c(width() / 2.0, height() / 2.0);
    p.translate(c);
    p.scale(m_scale, m_scale);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::withOpacity(m_theme.accentColor(), 0.1));
    p.drawEllipse(QPointF(0, 0), 35, 35);
    if (!m_logo.isNull()) {
        const QRectF box(-21, -21, 42, 42);
        // The image is clipped to a 42-point rounded square at the centre and scales together with
        // the halo.
        p.setClipPath(kit::continuousRoundedRect(box, 10));
        p.drawPixmap(box, m_logo, QRectF(QPointF(0, 0), QSizeF(m_logo.size())));
        return;
    }
    // No image: the shield symbol, painted with the accent gradient.
    const qreal dpr = 2.0;
    QPixmap glyph = kit::symbolPixmap(QStringLiteral("bolt.shield.fill"), 34, kit::white(), dpr);
    {
        QPainter g(&glyph);
        // The glyph is rendered white, and SourceIn keeps its alpha while replacing its colour
        // with a diagonal gradient from accent to secondary accent.
        g.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QSizeF s = QSizeF(glyph.size()) / dpr;
        QLinearGradient gradient(QPointF(0, 0), QPointF(s.width(), s.height()));
        gradient.setColorAt(0, m_theme.accentColor());
        gradient.setColorAt(1, m_theme.secondaryAccent());
        g.fillRect(QRectF(QPointF(0, 0), s), gradient);
    }
    const QSizeF s = QSizeF(glyph.size()) / dpr;
    p.drawPixmap(QPointF(-s.width() / 2, -s.height() / 2), glyph);
}

// ---- navigation buttons ----

NavButton::NavButton(Kind kind, const QString& text, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(kit::systemFont(13, kind == Kind::Skip ? QFont::Normal : QFont::Bold));
    m_accent = kit::blue();
    m_secondary = kit::purple();
}

void NavButton::setColors(const QColor& accent, const QColor& secondaryAccent) {
    m_accent = accent;
    m_secondary = secondaryAccent;
    update();
}

QColor NavButton::textColor() const {
    switch (m_kind) {
    case Kind::Back: return secondaryText();
    case Kind::Skip: return kit::withOpacity(secondaryText(), 0.8);
    // An enabled Next takes the label that reads on its accent gradient; a disabled one is white
    // at half opacity over its plain fill.
    case Kind::Next: return isEnabled() ? labelOnGradient(m_accent, m_secondary) : kit::withOpacity(kit::white(), 0.5);
    }
    return kit::white();
}

QSize NavButton::sizeHint() const {
    const QFontMetrics fm(font());
    // Horizontal padding on each side is 16 for Back, 12 for Skip and 20 for Next; the height is
    // the font height plus 8 above and below.
    const int h = m_kind == Kind::Back ? 16 : m_kind == Kind::Skip ? 12 : 20;
    return {h + fm.horizontalAdvance(text()) + h, 8 + fm.height() + 8};
}

void NavButton::changeEvent(QEvent* e) {
    QAbstractButton::changeEvent(e);
    // Both the fill and the text colour of Next depend on isEnabled, so enabling or disabling it
    // needs a repaint.
    if (e->type() == QEvent::EnabledChange) update();
}

void NavButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QPainterPath shape = kit::continuousRoundedRect(r, 8);
    // Skip gets no fill at all, only text.
    if (m_kind == Kind::Back) {
        p.fillPath(shape, kit::withOpacity(kit::white(), 0.08));
    } else if (m_kind == Kind::Next) {
        if (isEnabled()) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, m_accent);
            g.setColorAt(1, m_secondary);
            p.fillPath(shape, g);
        } else {
            p.fillPath(shape, kit::withOpacity(kit::white(), 0.1));
        }
    }
    // The dimming is applied after the fill, so a pressed button fades only its text.
    if (isDown()) p.setOpacity(0.6);
    p.setFont(font());
    p.setPen(textColor());
    p.drawText(r, Qt::AlignCenter, text());
}

// ---- the card's spring ----

namespace {

// Position of a spring of response 0.5 s released at 0 towards 1, t seconds in.
double springAt(double t, double damping) {
    // omega is 2π/0.5, about 12.57 rad/s. A damping of 1 or more uses the critically damped form,
    // and anything less uses the underdamped one. Both give 0 at t = 0.
    const double omega = 2.0 * M_PI / 0.5;
    if (damping >= 1.0) return 1.0 - std::exp(-omega * t) * (1.0 + omega * t);
    const double omegaD = omega * std::sqrt(1.0 - damping * damping);
    return 1.0 - std::exp(-damping * omega * t) *
                     (std::cos(omegaD * t) + damping * omega / omegaD * std::sin(omegaD * t));
}

// By CardSpringMs both springs are within a thousandth of the target; the
// last frame lands on it.
qreal underdampedSpring(qreal progress) {
    // Maps animation progress 0..1 onto seconds over CardSpringMs. A damping of 0.75 overshoots
    // the target and 1.0 does not.
    return progress >= 1.0 ? 1.0 : springAt(progress * CardSpringMs / 1000.0, 0.75);
}
qreal criticalSpring(qreal progress) {
    return progress >= 1.0 ? 1.0 : springAt(progress * CardSpringMs / 1000.0, 1.0);
}

}  // namespace

QEasingCurve cardSpring(bool overshoots) {
    QEasingCurve curve;
    // setCustomType takes a plain function pointer, which is why the two springs are free
    // functions without captures.
    curve.setCustomType(overshoots ? &underdampedSpring : &criticalSpring);
    return curve;
}

// ---- the six steps ----

namespace {

QWidget* stepTitle(const QString& text, bool welcome) {
    auto* t = new kit::Text(text, welcome ? rounded(22, QFont::Black) : rounded(18, QFont::Bold), kit::white());
    t->setObjectName(QStringLiteral("tourTitle"));
    t->setAlignment(Qt::AlignHCenter);
    return t;
}

QWidget* stepBody(const QString& text, int size, int lineSpacing) {
    auto* b = new SpacedText(text, kit::systemFont(size), secondaryText(), Qt::AlignHCenter, lineSpacing);
    b->setObjectName(QStringLiteral("tourBody"));
    // Body text is inset 30 on each side within the step's full width.
    b->setContentsMargins(30, 0, 30, 0);
    return b;
}

QWidget* stepSymbol(const QString& name, int size, const QColor& color) {
    auto* s = new kit::SymbolView(name, size, color);
    s->setObjectName(QStringLiteral("tourSymbol"));
    // The icon font leaves a margin around each glyph; the step lays out the ink.
    s->setFixedHeight(size + 2);
    return s;
}

// A step's centred stack, kept 8 clear of the progress capsules above and of
// the divider below. When the fonts at hand need more height than the card
// has (the walking steps' card is smaller), the gaps between the items
// shrink, never below 4, before any text would be squeezed.
class StepView : public QWidget {
public:
    static constexpr int Clearance = 8;

    StepView(int step, int spacing) : m_spacing(spacing) {
        setObjectName(QStringLiteral("tourStep%1").arg(step));
        setAttribute(Qt::WA_TranslucentBackground);
        m_stack = kit::vstack(spacing, kit::insets(Clearance, 0, Clearance, 0));
        setLayout(m_stack);
    }
    QVBoxLayout* stack() const { return m_stack; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // Starts again from the configured spacing on every resize, then lowers it by one while
        // the stack is taller than the view, stopping at 4. For example, a spacing of 12 that
        // first fits at 9 ends at 9.
        int spacing = m_spacing;
        m_stack->setSpacing(spacing);
        while (spacing > 4 && m_stack->totalHeightForWidth(width()) > height()) m_stack->setSpacing(--spacing);
    }

private:
    int m_spacing;
    QVBoxLayout* m_stack;
};

QWidget* guideRows(const QList<std::tuple<QString, QColor, QString, QString>>& rows) {
    auto* stack = kit::vstack(8, kit::insets(4, 20, 0, 20));
    for (const auto& [icon, color, title, desc] : rows) stack->addWidget(new MenuGuideRow(icon, color, title, desc));
    return kit::wrap(stack);
}

QWidget* hrow(int spacing, const QList<QWidget*>& items, QMargins margins = {}) {
    auto* row = kit::hstack(spacing, margins);
    for (QWidget* w : items) row->addWidget(w);
    auto* box = kit::wrap(row);
    // A fixed size policy keeps the row at its natural width, so the centring alignment in add()
    // places it.
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

struct PersonaChoice {
    const char* title;
    const char* icon;
    WorkspacePersona persona;
};

}  // namespace

QWidget* makeTourStep(int step, const AppTheme& theme, OnboardingTourModel& model) {
    // Clamping makes an out-of-range step use the first or last spacing, and the switch's default
    // builds step 5 for any other number.
    static const int spacings[] = {16, 12, 14, 14, 12, 12};
    auto* view = new StepView(step, spacings[std::clamp(step, 0, 5)]);
    QVBoxLayout* stack = view->stack();
    // Stretches at both ends centre the items vertically.
    stack->addStretch(1);
    // Items default to horizontal centring. Bodies and guide rows pass an empty alignment so they
    // take the full width and wrap within it.
    auto add = [stack](QWidget* w, Qt::Alignment a = Qt::AlignHCenter) { stack->addWidget(w, 0, a); };
    const QColor accent = theme.accentColor();

    switch (step) {
    case 0: {
        auto* logo = new TourLogo(theme);
        logo->setContentsMargins(0, 4, 0, 0);
        auto* holder = kit::wrap(kit::vstack(0, kit::insets(4, 0, 0, 0)));
        holder->layout()->addWidget(logo);
        add(holder);
        add(stepTitle(QStringLiteral("Welcome to Vigilometer"), true));
        add(stepBody(QStringLiteral("Your state-of-the-art system co-pilot. Tailored profiles, instant cache cleaners, and "
                                    "real-time hardware metrics optimized for the way you work."),
                     13, 3),
            {});
        break;
    }
    case 1: {
        add(stepTitle(QStringLiteral("Workspace Personas"), false));
        add(stepBody(QStringLiteral("Adjust sidebar navigation and optimization tools to fit your specific workflow:"), 12,
                     0),
            {});
        const PersonaChoice choices[] = {{"AI Engineer", "brain", WorkspacePersona::aiEngineer},
                                         {"Developer", "terminal", WorkspacePersona::developer},
                                         {"Creator", "slider.horizontal.3", WorkspacePersona::creator},
                                         {"Gamer", "gamecontroller", WorkspacePersona::gamer}};
        QList<QWidget*> cards;
        for (const PersonaChoice& c : choices) {
            const QString raw = WorkspacePersona(c.persona).rawValue();
            // The AI Engineer card follows the theme's accent colour; the other cards use fixed
            // colours.
            const QColor colour = c.persona == WorkspacePersona::aiEngineer ? ThemeManager::shared().currentTheme().accentColor()
                                  : c.persona == WorkspacePersona::developer ? kit::yellow()
                                  : c.persona == WorkspacePersona::creator   ? kit::pink()
                                                                             : kit::cyan();
            // A card starts selected when its raw value matches the stored persona. A click goes
            // through the model, which writes the setting.
            auto* card = new PersonaCard(QString::fromLatin1(c.title), QString::fromLatin1(c.icon), colour,
                                         model.workspacePersona() == raw,
                                         [&model, raw] { model.chooseWorkspacePersona(raw); });
            // After a persona write the model emits stateChanged, and each card reselects itself.
            // Using the card as the context ends the connection when the card is deleted.
            QObject::connect(&model, &OnboardingTourModel::stateChanged, card,
                             [card, &model, raw] { card->setSelectedCard(model.workspacePersona() == raw); });
            // Keeps the accent card's colour current when the theme changes while the step is
            // shown.
            if (c.persona == WorkspacePersona::aiEngineer)
                QObject::connect(&ThemeManager::shared(), &ThemeManager::currentThemeChanged, card,
                                 [card] { card->setColor(ThemeManager::shared().currentTheme().accentColor()); });
            cards << card;
        }
        add(hrow(10, cards, kit::insets(5, 10, 0, 10)));
        break;
    }
    case 2: {
        add(stepSymbol(QStringLiteral("cpu.fill"), 32, kit::orange()));
        add(stepTitle(QStringLiteral("Performance Profiles"), false));
        add(stepBody(QStringLiteral("Instantly prioritize compile, render, or gaming workloads. Vigilometer temporarily "
                                    "scales back background services, suspends inactive helpers, and optimizes unified "
                                    "memory."),
                     12, 3),
            {});
        add(hrow(12, {new PresetMiniBadge(QStringLiteral("Compile Max"), QStringLiteral("terminal.fill"), kit::yellow()),
                      new PresetMiniBadge(QStringLiteral("Creative Max"), QStringLiteral("slider.horizontal.3"), kit::pink()),
                      new PresetMiniBadge(QStringLiteral("Game Mode"), QStringLiteral("gamecontroller.fill"), kit::cyan())}));
        auto* hintSymbol = new kit::SymbolView(QStringLiteral("menubar.arrow.up.rectangle"), 13, accent);
        hintSymbol->setObjectName(QStringLiteral("hintSymbol"));
        auto* hint = new kit::Text(QStringLiteral("Toggle profiles directly from the macOS status bar menu."),
                                   kit::systemFont(11, QFont::DemiBold), secondaryText());
        hint->setObjectName(QStringLiteral("hintText"));
        add(hrow(6, {hintSymbol, hint}, kit::insets(4, 0, 0, 0)));
        break;
    }
    case 3: {
        add(stepSymbol(QStringLiteral("trash.circle.fill"), 40, kit::red()));
        add(stepTitle(QStringLiteral("Clean Cache Sweepers"), false));
        add(stepBody(QStringLiteral("Prune space-hogging build directories, compiler registries, game shaders, and video "
                                    "render files with a single click. Keep your MacBook clean and performant."),
                     12, 3),
            {});
        QList<QWidget*> chips;
        for (const char* name : {"npm", "Cargo", "DaVinci", "Ollama", "Steam"}) {
            auto* chip = new kit::Pill(QString::fromLatin1(name), kit::systemFont(9, QFont::Bold), secondaryText(),
                                       kit::withOpacity(kit::white(), 0.1), QMargins(6, 3, 6, 3), 4);
            chip->setObjectName(QStringLiteral("cacheChip"));
            chips << chip;
        }
        add(hrow(6, chips));
        break;
    }
    case 4: {
        add(stepSymbol(QStringLiteral("hand.point.left.fill"), 36, kit::green()));
        add(stepTitle(QStringLiteral("Interactive Navigation Tour"), false));
        add(stepBody(QStringLiteral("Vigilometer is now cycling through your sidebar menus on the left. Notice the "
                                    "green/blue pulsating highlights guiding you through the sections:"),
                     12, 2),
            {});
        add(guideRows({{QStringLiteral("bolt.horizontal.fill"), kit::yellow(), QStringLiteral("AI-First Suite"),
                        QStringLiteral("Optimize workloads & monitor local AI models (VRAM/Ollama).")},
                       {QStringLiteral("gauge.with.needle.fill"), kit::cyan(), QStringLiteral("System Monitors"),
                        QStringLiteral("Track sensors, memory pressure, fan speed, power draw, & network.")},
                       {QStringLiteral("gearshape.fill"), kit::pink(), QStringLiteral("Preferences & System Info"),
                        QStringLiteral("Explore detailed Mac hardware specs, configure autostart, & updates.")}}),
            {});
        break;
    }
    // Covers step 5 and any step number outside 0..4.
    default: {
        add(stepSymbol(QStringLiteral("macwindow.and.cursorarrow"), 36, accent));
        add(stepTitle(QStringLiteral("Menu Bar Quick Control"), false));
        add(stepBody(QStringLiteral("Access Vigilometer instantly from anywhere in macOS using the system menu bar icon. "
                                    "The compact window is perfect for quick adjustments:"),
                     12, 2),
            {});
        add(guideRows({{QStringLiteral("bolt.shield.fill"), kit::yellow(), QStringLiteral("Status Bar Telemetry"),
                        QStringLiteral("A glanceable menu bar icon displaying real-time CPU & memory footprint.")},
                       {QStringLiteral("hare.fill"), kit::cyan(), QStringLiteral("One-Click Optimization"),
                        QStringLiteral("Instantly switch presets (AI Mode, Eco, Max Boost) without opening the main "
                                       "window.")},
                       {QStringLiteral("thermometer.medium"), kit::pink(), QStringLiteral("Instant Thermal Controls"),
                        QStringLiteral("Monitor fan speeds and key system temperatures on the fly.")}}),
            {});
        break;
    }
    }
    stack->addStretch(1);
    return view;
}

}  // namespace tour

// ---- the card's frame pieces ----

namespace {

// The card's fill and its gradient border.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("tourCard")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.fillPath(kit::continuousRoundedRect(r, 18), tour::cardFill());
        QLinearGradient border(r.topLeft(), r.bottomRight());
        border.setColorAt(0, kit::withOpacity(kit::white(), 0.15));
        border.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(QPen(QBrush(border), 1));
        p.drawPath(kit::continuousRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 18));
    }
};

// Six capsules, the current step's in the accent.
class ProgressRow : public QWidget {
public:
    ProgressRow(OnboardingTourView* tour, QWidget* parent) : QWidget(parent), m_tour(tour) {
        setObjectName(QStringLiteral("tourProgress"));
        setFixedHeight(24 + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<QColor> colours = m_tour->capsuleColors();
        // The capsules sit inside a 30-pixel inset on each side with five 6-pixel gaps. For
        // example, a width of 520 gives (520 − 60 − 30)/6 ≈ 71.7 per capsule, each 4 high at y =
        // 24.
        const double w = (width() - 60 - 5 * 6) / 6.0;
        for (int i = 0; i < colours.size(); ++i) {
            const QRectF r(30 + i * (w + 6), 24, w, 4);
            p.fillPath(kit::continuousRoundedRect(r, 2), colours[i]);
        }
    }

private:
    OnboardingTourView* m_tour;
};

// White at 0.1, inset 20 on each side.
class CardDivider : public QWidget {
public:
    explicit CardDivider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("tourDivider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The line stops 20 short of each edge.
        p.fillRect(QRect(20, 0, width() - 40, 1), kit::withOpacity(kit::white(), 0.1));
    }
};

// Holds the card and paints its soft shadow (the accent at 0.15, blurred over
// about 25 points, 12 below the card). Painted rather than a graphics effect:
// the dashboard fades the whole overlay with one, and effects inside effects
// fight over the same paint device.
class CardShadow : public QWidget {
public:
    static constexpr int Blur = 25;
    static constexpr int OffsetY = 12;

    explicit CardShadow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("tourCardWrapper"));
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setCard(QWidget* card) { m_card = card; }
    void setColor(const QColor& c) {
        if (c == m_color) return;
        m_color = c;
        m_image = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_card) return;
        const QRect card = m_card->geometry();
        // The blurred image is rebuilt only when the card's size changes or setColor cleared it;
        // during the spring it is rebuilt for each new size.
        if (m_image.isNull() || m_imageFor != card.size()) {
            m_image = render(card.size());
            m_imageFor = card.size();
        }
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Spreads the quarter-size image over the card's rect grown by Blur on every side and
        // moved 12 down, so the smooth scaling adds its own softening.
        const QRect target = card.adjusted(-Blur, -Blur, Blur, Blur).translated(0, OffsetY);
        p.drawImage(QRectF(target), m_image);
    }

private:
    // Drawn and blurred at a quarter of the size: the shadow has no detail.
    QImage render(QSize card) const {
        constexpr int k = 4;
        const QSize full = card + QSize(2 * Blur, 2 * Blur);
        // Rounds the division up. For example, a 520×380 card gives a full size of 570×430 and an
        // image of 143×108.
        QImage img((full + QSize(k - 1, k - 1)) / k, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(1.0 / k, 1.0 / k);
            // Scaling the painter by 1/k lets the rounded rect be given in full-size coordinates.
            p.fillPath(kit::continuousRoundedRect(QRectF(Blur, Blur, card.width(), card.height()), 18), m_color);
        }
        // Three box-blur passes of radius 2 at quarter scale approach a Gaussian; each pass
        // averages 5 pixels, which is about 20 at full size.
        for (int pass = 0; pass < 3; ++pass) boxBlur(img, 2);
        return img;
    }
    static void boxBlur(QImage& img, int r) {
        const int w = img.width(), h = img.height();
        QImage src = img.copy();
        // Averages each pixel's window clamped at the edges, so the count shrinks near the border
        // instead of reading past it. The channels are premultiplied, so colour and alpha average
        // consistently.
        auto blurLine = [r](const QRgb* in, QRgb* out, int n, int stride) {
            for (int i = 0; i < n; ++i) {
                int a = 0, rr = 0, g = 0, b = 0, count = 0;
                for (int j = std::max(0, i - r); j <= std::min(n - 1, i + r); ++j) {
                    const QRgb c = in[j * stride];
                    a += qAlpha(c), rr += qRed(c), g += qGreen(c), b += qBlue(c);
                    ++count;
                }
                out[i * stride] = qRgba(rr / count, g / count, b / count, a / count);
            }
        };
        for (int y = 0; y < h; ++y)
            blurLine(reinterpret_cast<const QRgb*>(src.constScanLine(y)), reinterpret_cast<QRgb*>(img.scanLine(y)), w, 1);
        src = img.copy();
        // The vertical pass steps a whole scanline per pixel; the stride is given in pixels, not
        // bytes.
        const int stride = img.bytesPerLine() / 4;
        for (int x = 0; x < w; ++x)
            blurLine(reinterpret_cast<const QRgb*>(src.constBits()) + x, reinterpret_cast<QRgb*>(img.bits()) + x, h, stride);
    }

    QPointer<QWidget> m_card;
    QColor m_color = QColor(0, 122, 255, 38);
    QImage m_image;
    QSize m_imageFor;
};

}  // namespace

// ---- the overlay ----

OnboardingTourView::OnboardingTourView(DashboardContext& context, TourPopoverStep* popoverStep, QWidget* host,
                                       TourTimerFactory timers)
    : QWidget(host) {
    setObjectName(QStringLiteral("onboardingTour"));
    // The theme comes from the context's manager when there is one, otherwise from the shared one.
    // Only the context's manager is followed for later changes.
    m_theme = context.themeManager ? context.themeManager->currentTheme() : ThemeManager::shared().currentTheme();
    // The model is parented to this view but deleted explicitly in the destructor, before the
    // child widgets are destroyed.
    m_model = new OnboardingTourModel(context, popoverStep, std::move(timers), this);
    // The overlay covers the whole host.
    if (host) setGeometry(host->rect());

    auto* shadow = new CardShadow(this);
    m_wrapper = shadow;
    m_card = new CardFrame(m_wrapper);
    shadow->setCard(m_card);

    auto* column = kit::vstack(0);
    m_card->setLayout(column);
    m_progress = new ProgressRow(this, m_card);
    column->addWidget(m_progress);
    m_contentArea = new QWidget(m_card);
    m_contentArea->setObjectName(QStringLiteral("tourContent"));
    m_contentArea->setAttribute(Qt::WA_TranslucentBackground);
    // The filter relays out the step views whenever the content area is resized.
    m_contentArea->installEventFilter(this);
    column->addWidget(m_contentArea, 1);
    column->addWidget(new CardDivider(m_card));
    auto* nav = kit::hstack(8, kit::insets(16, 30, 16, 30));
    m_back = new tour::NavButton(tour::NavButton::Kind::Back, QStringLiteral("Back"), m_card);
    m_back->setObjectName(QStringLiteral("tourBack"));
    m_skip = new tour::NavButton(tour::NavButton::Kind::Skip, QStringLiteral("Skip"), m_card);
    m_skip->setObjectName(QStringLiteral("tourSkip"));
    m_next = new tour::NavButton(tour::NavButton::Kind::Next, QStringLiteral("Next"), m_card);
    m_next->setObjectName(QStringLiteral("tourNext"));
    nav->addWidget(m_back);
    nav->addWidget(m_skip);
    nav->addStretch(1);
    nav->addWidget(m_next);
    column->addLayout(nav);
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        // The flag is set only for the length of back(). A placeCard(true) reached within that
        // call picks the spring that does not overshoot.
        m_backPressed = true;
        m_model->back();
        m_backPressed = false;
    });
    connect(m_skip, &QAbstractButton::clicked, m_model, &OnboardingTourModel::skip);
    connect(m_next, &QAbstractButton::clicked, m_model, &OnboardingTourModel::next);

    // Backdrop fades over 0.3 s.
    m_backdropAnim = new QVariantAnimation(this);
    m_backdropAnim->setDuration(300);
    m_backdropAnim->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_backdropAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setBackdropOpacity(v.toDouble()); });
    // updateMask sets no mask while a fade runs, so it is called again once the fade ends.
    connect(m_backdropAnim, &QVariantAnimation::finished, this, [this] { updateMask(); });
    // The card's size and place follow the step on a spring.
    m_cardAnim = new QVariantAnimation(this);
    m_cardAnim->setObjectName(QStringLiteral("tourCardMotion"));
    m_cardAnim->setDuration(tour::CardSpringMs);
    m_cardAnim->setEasingCurve(tour::cardSpring(true));
    connect(m_cardAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The spring yields whole rects; placeCard(false) keeps m_cardRect while this animation
        // runs.
        m_cardRect = v.toRect();
        placeCard(false);
    });
    // Step views slide: the new one in from the trailing edge, the old one out to the leading edge.
    m_slideAnim = new QVariantAnimation(this);
    m_slideAnim->setDuration(300);
    m_slideAnim->setEasingCurve(QEasingCurve::InOutQuad);
    m_slideAnim->setStartValue(0.0);
    m_slideAnim->setEndValue(1.0);
    connect(m_slideAnim, &QVariantAnimation::valueChanged, this, [this] { layoutStepViews(); });
    // When the slide ends, the old view is hidden and scheduled for deletion, and the new one is
    // laid out at rest.
    connect(m_slideAnim, &QVariantAnimation::finished, this, [this] {
        if (m_leavingView) {
            m_leavingView->hide();
            m_leavingView->deleteLater();
        }
        m_leavingView.clear();
        layoutStepViews();
    });
    // The card comes in scaled up from 0.9 while the dashboard fades the
    // whole overlay in.
    m_insertAnim = new QVariantAnimation(this);
    m_insertAnim->setDuration(300);
    m_insertAnim->setEasingCurve(QEasingCurve::OutCubic);
    m_insertAnim->setStartValue(0.0);
    m_insertAnim->setEndValue(1.0);
    // Each frame rescales the card about its centre; the final call places it at full size.
    connect(m_insertAnim, &QVariantAnimation::valueChanged, this, [this] { placeCard(false); });
    connect(m_insertAnim, &QVariantAnimation::finished, this, [this] { placeCard(false); });

    connect(m_model, &OnboardingTourModel::stepChanged, this,
            [this](int oldStep, int newStep) { applyStep(oldStep, newStep, isVisible()); });
    connect(m_model, &OnboardingTourModel::stateChanged, this, [this] { refreshButtons(); });
    if (context.themeManager)
        connect(context.themeManager, &ThemeManager::currentThemeChanged, this, [this, &context] {
            m_theme = context.themeManager->currentTheme();
            applyTheme();
        });

    const TourFrame f = m_model->frame();
    // The initial backdrop, card rect and step view are set directly, with no fade, spring or
    // slide.
    m_backdrop = f.backdropOpacity;
    m_cardRect = targetCardRect();
    showStepView(m_model->currentStep(), 0);
    applyTheme();
    placeCard(false);
}

OnboardingTourView::~OnboardingTourView() {
    // The model's disappearance (walks stopped, "ClosePopover") runs before the widgets go.
    delete m_model;
    m_model = nullptr;
}

void OnboardingTourView::setBackdropOpacity(double opacity) {
    m_backdrop = opacity;
    update();
}

QRect OnboardingTourView::targetCardRect() const {
    const TourFrame f = m_model->frame();
    // QRect::center() rounds down for even sizes, and adding 1 gives the true midpoint. For
    // example, a width of 1000 gives 499 + 1 = 500.
    const QPoint centre = rect().center() + QPoint(1, 1);
    // For example, in a 1000×800 overlay, step 4's 460×340 card with offset (240,140) lands at
    // left 500 − 230 + 240 = 510 and top 400 − 170 + 140 = 370.
    return QRect(centre.x() - f.cardSize.width() / 2 + f.cardOffset.x(),
                 centre.y() - f.cardSize.height() / 2 + f.cardOffset.y(), f.cardSize.width(), f.cardSize.height());
}

// The card's geometry is relative to the wrapper, so it is moved into the overlay's coordinates.
QRect OnboardingTourView::cardRect() const { return m_card->geometry().translated(m_wrapper->pos()); }

QList<QColor> OnboardingTourView::capsuleColors() const {
    QList<QColor> out;
    const int step = m_model->currentStep();
    for (int i = 0; i < OnboardingTourModel::StepCount; ++i)
        out << (i == step ? m_theme.accentColor() : kit::withOpacity(kit::white(), 0.15));
    return out;
}

void OnboardingTourView::placeCard(bool animated) {
    const QRect target = targetCardRect();
    // An animated placement restarts the spring from wherever the card currently is.
    if (animated) {
        m_cardAnim->stop();
        m_cardAnim->setEasingCurve(tour::cardSpring(!m_backPressed));
        m_cardAnim->setStartValue(m_cardRect);
        m_cardAnim->setEndValue(target);
        m_cardAnim->start();
        return;
    }
    // Without animation, the card snaps to the target only if no spring is running; otherwise it
    // keeps the spring's current rect.
    if (m_cardAnim->state() == QAbstractAnimation::Stopped) m_cardRect = target;
    QRect r = m_cardRect;
    if (m_insertAnim->state() == QAbstractAnimation::Running) {
        // Scaled about its centre while it comes in.
        const double s = 0.9 + 0.1 * m_insertAnim->currentValue().toDouble();
        const QSize size(qRound(r.width() * s), qRound(r.height() * s));
        r = QRect(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(), size.height());
    }
    const int m = ShadowMargin;
    // The wrapper is larger than the card by ShadowMargin on every side, so the painted shadow has
    // room.
    m_wrapper->setGeometry(r.adjusted(-m, -m, m, m));
    m_card->setGeometry(m, m, r.width(), r.height());
    updateMask();
}

void OnboardingTourView::updateMask() {
    // With the backdrop clear, clicks outside the card reach the dashboard.
    const bool clear = m_backdrop <= 0.0 && m_backdropAnim->state() != QAbstractAnimation::Running;
    if (clear)
        setMask(QRegion(m_wrapper->geometry()));
    else if (!mask().isEmpty())
        clearMask();
}

void OnboardingTourView::showStepView(int step, int direction) {
    QWidget* view = tour::makeTourStep(step, m_theme, *m_model);
    view->setParent(m_contentArea);
    // A slide only happens when there is a current view. A view still leaving from an earlier
    // slide is dropped at once, so at most two views exist.
    if (direction != 0 && m_stepView) {
        if (m_leavingView) {
            m_leavingView->hide();
            m_leavingView->deleteLater();
        }
        m_leavingView = m_stepView;
        m_stepView = view;
        m_slideAnim->stop();
        m_slideAnim->start();
    } else {
        if (m_stepView) {
            m_stepView->hide();
            m_stepView->deleteLater();
        }
        m_stepView = view;
    }
    layoutStepViews();
    // The view was created without a parent and then reparented, and a reparented widget stays
    // hidden until shown.
    view->show();
}

void OnboardingTourView::layoutStepViews() {
    const QRect area = m_contentArea->rect();
    const bool sliding = m_slideAnim->state() == QAbstractAnimation::Running && m_leavingView;
    // t runs from 0 to 1. The new view moves from x = w to 0 and the old one from 0 to −w; for
    // example, with w = 460 and t = 0.25 they sit at 345 and −115.
    const double t = sliding ? m_slideAnim->currentValue().toDouble() : 1.0;
    const int w = area.width();
    if (m_stepView) m_stepView->setGeometry(QRect(qRound((1.0 - t) * w), 0, w, area.height()));
    if (m_leavingView) {
        m_leavingView->setGeometry(QRect(qRound(-t * w), 0, w, area.height()));
        // The leaving view is visible only while the slide runs.
        m_leavingView->setVisible(sliding);
    }
}

void OnboardingTourView::applyStep(int oldStep, int newStep, bool animated) {
    const TourFrame f = tourFrameForStep(newStep);
    m_backdropAnim->stop();
    if (animated) {
        // The mask is dropped before the fade, so clicks are blocked while it runs; the end of the
        // fade sets the mask again if the backdrop ends clear.
        clearMask();
        m_backdropAnim->setStartValue(m_backdrop);
        m_backdropAnim->setEndValue(f.backdropOpacity);
        m_backdropAnim->start();
    } else {
        setBackdropOpacity(f.backdropOpacity);
    }
    placeCard(animated);
    // The view slides only when animated and the step actually differs; otherwise it is replaced
    // in place.
    showStepView(newStep, animated && oldStep != newStep ? 1 : 0);
    refreshButtons();
    m_progress->update();
    updateMask();
}

void OnboardingTourView::refreshButtons() {
    const TourFrame f = m_model->frame();
    m_back->setVisible(f.showsBack);
    m_skip->setVisible(f.showsSkip);
    m_next->setText(f.nextLabel);
    m_next->setEnabled(m_model->isNextEnabled());
    // The label can change to "Get Started", which changes the button's size hint.
    m_next->updateGeometry();
}

void OnboardingTourView::applyTheme() {
    m_next->setColors(m_theme.accentColor(), m_theme.secondaryAccent());
    // The cast relies on m_wrapper always being the CardShadow made in the constructor.
    static_cast<CardShadow*>(m_wrapper)->setColor(kit::withOpacity(m_theme.accentColor(), 0.15));
    refreshButtons();
    // The step shown is drawn again in the new colours, without a slide.
    if (m_stepView && m_slideAnim->state() != QAbstractAnimation::Running) showStepView(m_model->currentStep(), 0);
    m_progress->update();
    update();
}

void OnboardingTourView::settle() {
    for (QVariantAnimation* a : {m_backdropAnim, m_cardAnim, m_slideAnim, m_insertAnim}) {
        // Each running animation jumps to its end.
        if (a->state() == QAbstractAnimation::Running) a->setCurrentTime(a->totalDuration());
    }
    if (m_leavingView) {
        // Deleted at once rather than later, so no leftover view remains after settle() returns.
        delete m_leavingView.data();
        m_leavingView.clear();
    }
    placeCard(false);
    layoutStepViews();
}

void OnboardingTourView::paintEvent(QPaintEvent*) {
    // A fully clear backdrop paints nothing.
    if (m_backdrop <= 0.0) return;
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(m_backdrop)));
}

void OnboardingTourView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A resize drops any running spring and snaps the card to the target for the new size.
    m_cardAnim->stop();
    placeCard(false);
}

bool OnboardingTourView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_contentArea && event->type() == QEvent::Resize) layoutStepViews();
    return QWidget::eventFilter(watched, event);
}

void OnboardingTourView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A spontaneous show, such as restoring from minimised, or a show while already appeared does
    // not run the entrance again.
    if (e->spontaneous() || m_model->hasAppeared()) return;
    m_model->appear();
    refreshButtons();
    m_insertAnim->start();
}

void OnboardingTourView::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Only an explicit hide ends the model's appearance; minimising the window leaves the walks as
    // they are.
    if (!e->spontaneous() && m_model->hasAppeared()) m_model->disappear();
}

QWidget* makeOnboardingTourOverlay(DashboardContext& ctx, QWidget* host) {
    // Looks for the shell's popover walk only among the host's direct children. Without a host, or
    // when none is found, the model makes its own.
    TourPopoverStep* popoverStep = host ? host->findChild<TourPopoverStep*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return new OnboardingTourView(ctx, popoverStep, host);
}

}  // namespace vigil
