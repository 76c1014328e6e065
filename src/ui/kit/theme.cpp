#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vigil::kit {

QColor materialFill(const AppTheme& theme) {
    return materialFill(static_cast<Material>(static_cast<int>(theme.backgroundMaterial())), schemeOf(theme));
}

QColor popoverBackdrop(const AppTheme& theme) {
    return composite(materialFill(static_cast<Material>(static_cast<int>(theme.backgroundMaterial())), ColorScheme::Dark),
                     black());
}

namespace {
const char* const kFillBeneathProperty = "vigilFillBeneath";
}

void setFillBeneath(QWidget* widget, const QColor& fill) {
    if (widget) widget->setProperty(kFillBeneathProperty, fill);
}

QColor shownBehind(const QWidget* widget) {
    const bool light = colorScheme(widget) == ColorScheme::Light;
    QColor shown = AppTheme(light ? AppTheme::Light : AppTheme::Standard).contentBackground();
    QList<QColor> fills;  // innermost first
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        const QVariant beneath = w->property(kFillBeneathProperty);
        if (beneath.isValid()) {
            // Its fill over what its window shows: the window's own
            // background, or black where the window is see-through.
            const QWidget* top = w->window();
            const QColor base = top->testAttribute(Qt::WA_TranslucentBackground)
                                    ? black()
                                    : top->palette().color(top->backgroundRole());
            fills << beneath.value<QColor>();
            shown = composite(base, black());
            break;
        }
        if (auto* shape = qobject_cast<const RoundedRect*>(w)) {
            fills << shape->fill();
        } else if (auto* material = qobject_cast<const MaterialBackground*>(w)) {
            fills << material->fill();
        } else if (w->autoFillBackground()) {
            shown = composite(w->palette().color(w->backgroundRole()), shown);
            break;
        }
    }
    for (auto it = fills.crbegin(); it != fills.crend(); ++it)
        if (it->isValid()) shown = composite(*it, shown);
    shown.setAlpha(255);
    return shown;
}

namespace {
// Small text never shows its colour in full at the edges of its strokes: on
// a dark fill a lightened hue aims a little above the least contrast.
constexpr double kDarkHueContrast = kBoldTextContrast + 0.15;

// The readable variant of a named hue over an opaque colour. The search
// behind it steps through shades, and coloured labels repaint every second,
// while its answer changes only with the theme: answers are kept (painting
// happens on the GUI thread only).
QColor hueOver(const QColor& color, const QColor& shown, bool light, double minimum = kBoldTextContrast) {
    static QHash<QPair<quint64, int>, QColor> known;
    const quint64 colourKey = (quint64(color.rgba()) << 32) | (quint64(light) << 24) | (shown.rgb() & 0xFFFFFFu);
    const QPair<quint64, int> key(colourKey, int(std::lround(minimum * 100)));
    if (const auto it = known.constFind(key); it != known.cend()) return *it;
    const QColor answer = light ? namedHueForScheme(color, ColorScheme::Light, shown, minimum)
                                : namedHueOnDark(color, shown, std::max(minimum, kDarkHueContrast));
    if (known.size() >= 4096) known.clear();
    known.insert(key, answer);
    return answer;
}
}  // namespace

QColor hueAsShown(const QColor& color, const QWidget* widget) {
    if (!isNamedHue(color)) return color;
    return hueOver(color, shownBehind(widget), colorScheme(widget) == ColorScheme::Light);
}

QColor hueAsShown(const QColor& color, const QWidget* widget, const QColor& ownFill, double minimum) {
    if (!isNamedHue(color)) return color;
    QColor shown = composite(ownFill, shownBehind(widget));
    shown.setAlpha(255);
    return hueOver(color, shown, colorScheme(widget) == ColorScheme::Light, minimum);
}

QColor faintAsShown(const QColor& color, const QWidget* widget) {
    if (colorScheme(widget) != ColorScheme::Light) return color;
    return faintForScheme(color, ColorScheme::Light, shownBehind(widget));
}

MaterialBackground::MaterialBackground(const QColor& fill, double cornerRadius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_radius(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void MaterialBackground::setFill(const QColor& fill) {
    m_fill = fill;
    update();
}

void MaterialBackground::setCornerRadius(double radius) {
    m_radius = radius;
    update();
}

void MaterialBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(continuousRoundedRect(QRectF(rect()), m_radius), m_fill);
}

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent), m_content(new QWidget), m_stack(new QVBoxLayout) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_content->setAutoFillBackground(false);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(kDefaultSpacing);
    m_content->setLayout(m_stack);
    setWidget(m_content);
    // setWidget() turns the content's background filling on; keep it see-through.
    m_content->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
}

QColor scrollHandleColor(const QWidget* bar) {
    const QColor track = shownBehind(bar);
    QColor wanted = contrastRatio(track, black()) > contrastRatio(track, white()) ? black() : white();
    wanted.setAlpha(70);
    // A little above the least contrast: the painter's rounding of a
    // translucent fill can cost a hundredth.
    return readableTint(wanted, QColor(0, 0, 0, 0), track, kScrollHandleContrast + 0.05);
}

namespace {

// Paints a thin bar instead of its style: nothing for the track, and the
// handle as a capsule in scrollHandleColor(). The style sheet keeps the
// bar's geometry (width, no arrows, the handle's least length).
class ThinBarPainter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* bar = qobject_cast<QScrollBar*>(watched);
        if (!bar) return false;
        const QRect handle = scrollHandleRect(bar);
        if (handle.isEmpty()) return true;
        QPainter p(bar);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(scrollHandleColor(bar));
        const double radius = std::min(handle.width(), handle.height()) / 2.0;
        p.drawRoundedRect(QRectF(handle), radius, radius);
        return true;
    }
};

}  // namespace

QRect scrollHandleRect(const QScrollBar* bar) {
    if (!bar || bar->maximum() <= bar->minimum()) return {};
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
}

void styleThinScrollBar(QScrollBar* bar) {
    if (!bar) return;
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: transparent; min-height: 20px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    if (!bar->findChild<ThinBarPainter*>(QString(), Qt::FindDirectChildrenOnly))
        bar->installEventFilter(new ThinBarPainter(bar));
    bar->update();
}

CappedScrollArea::CappedScrollArea(int cap, QWidget* parent)
    : QScrollArea(parent), m_cap(cap), m_content(new QWidget), m_stack(new QVBoxLayout) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    styleThinScrollBar(verticalScrollBar());
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(kDefaultSpacing);
    m_content->setLayout(m_stack);
    setWidget(m_content);
    m_content->setAutoFillBackground(false);  // setWidget() turns it on; keep the content see-through
    // Rows added to a shown content are shown only on a later pass of the event
    // loop; every layout change of the content asks the surrounding layout to
    // measure this area again, so the height is always taken from what shows.
    m_content->installEventFilter(this);
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QAbstractSlider::rangeChanged, this, [this, bar](int, int max) {
        if (m_followNewest) bar->setValue(max);
    });
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, bar](int) { m_followNewest = bar->sliderPosition() >= bar->maximum(); });
}

void CappedScrollArea::setCap(int cap) {
    if (cap == m_cap) return;
    m_cap = cap;
    updateGeometry();
}

int CappedScrollArea::contentHeight() const {
    const int width = viewport()->width() > 0 ? viewport()->width() : m_content->sizeHint().width();
    const int forWidth = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    return std::max(forWidth >= 0 ? forWidth : m_content->sizeHint().height(), m_content->minimumSizeHint().height());
}

QSize CappedScrollArea::sizeHint() const {
    return QSize(QScrollArea::sizeHint().width(), std::min(contentHeight(), m_cap));
}

QSize CappedScrollArea::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void CappedScrollArea::scrollToNewest() {
    m_followNewest = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool CappedScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void CappedScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Wrapped text is taller in a narrower area.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
}

Pill::Pill(const QString& text, const QFont& font, const QColor& textColor, const QColor& fill, QMargins padding,
           double radius, QWidget* parent)
    : RoundedRect(fill, radius < 0 ? 0 : radius, parent) {
    if (radius < 0) setCapsule(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding);
    row->setSpacing(0);
    m_label = new Text(text, font, textColor);
    row->addWidget(m_label, 0, Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setElideMode(Qt::TextElideMode mode) {
    m_label->setElideMode(mode);
    if (auto* row = static_cast<QBoxLayout*>(layout())) {
        // The label fills the pill instead of keeping its own size in the middle.
        row->setAlignment(m_label, mode == Qt::ElideNone ? Qt::AlignCenter : Qt::AlignVCenter);
    }
    setSizePolicy(mode == Qt::ElideNone ? QSizePolicy::Fixed : QSizePolicy::Maximum, QSizePolicy::Fixed);
    updateGeometry();
}

void Pill::setColors(const QColor& textColor, const QColor& fill) {
    m_label->setColor(textColor);
    setFill(fill);
}

}  // namespace vigil::kit
