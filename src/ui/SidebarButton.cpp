/*
 * Paints one sidebar row and runs its two animations: the selection fade and the tour pulse. The
 * pulse depends on three things: m_pulsate, set from the persisted tour step through
 * onSettingChanged and the first showEvent; m_selected, set by setSelectedRow; and tourPulseHolds,
 * which reads the persisted settings on every call. Every change to one of them ends in
 * syncAnimation, which starts or stops the looping scale group. paintEvent reads the fade opacity
 * and the border values fresh on each paint, so a change to the settings, the theme or the
 * selection only needs an update() call to show.
 */
#include "ui/SidebarButton.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include "core/settings.h"
#include "services/ThemeManager.h"
#include "ui/kit/kit.h"
#include "ui/tour_popover_step.h"

namespace vigil {

namespace {

// These set the row geometry. The height in sizeHint is 6 + 20 + 6 = 32, and the title starts 12 +
// 20 + 10 = 42 from the left edge.
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 6;
constexpr int kIconFrame = 20;
constexpr int kSpacing = 10;
constexpr double kCornerRadius = 8;

// The platform's ease-in-out timing curve.
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// Builds one leg of the pulse: 800 ms from one scale to the other on the ease-in-out curve, owned
// by the parent passed in (the pulse group).
QVariantAnimation* swing(double from, double to, QObject* parent) {
    auto* a = new QVariantAnimation(parent);
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(SidebarButton::PulseSwingMs);
    a->setEasingCurve(easeInOut());
    return a;
}

}  // namespace

SidebarButton::SidebarButton(const SidebarItem& item, ThemeManager* themeManager, QWidget* parent)
    : QAbstractButton(parent), m_item(item), m_themeManager(themeManager) {
    setText(item.title);
    setAccessibleName(item.title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(kit::systemFont(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Stores the step seen at construction so that onSettingChanged can ignore writes that leave
    // the step unchanged.
    m_lastStep = storedTourStep();
    connect(&Settings::shared(), &Settings::valueChanged, this,
            [this](const QString& key, const QVariant&) { onSettingChanged(key); });
    // A theme change only needs a repaint, because paintEvent reads its colours from the current
    // theme each time.
    if (m_themeManager) connect(m_themeManager, &ThemeManager::currentThemeChanged, this, [this] { update(); });
}

// Reads the settings on every call, so the border width, opacity and scale follow the settings
// without any cached copy.
bool SidebarButton::tourPulseHolds() {
    const Settings& s = Settings::shared();
    return s.boolValue(SettingKeys::ShowOnboardingTour) && storedTourStep() == PulseStep;
}

void SidebarButton::setSelectedRow(bool selected, bool animated) {
    // Returning early on an unchanged value keeps a repeated call from restarting the fade.
    if (m_selected == selected) return;
    m_selected = selected;
    setFont(kit::systemFont(13, selected ? QFont::DemiBold : QFont::Medium));
    const double target = selected ? 1.0 : 0.0;
    if (m_selectionFade) m_selectionFade->stop();
    if (animated && isVisible()) {
        if (!m_selectionFade) {
            m_selectionFade = new QVariantAnimation(this);
            m_selectionFade->setDuration(SelectionFadeMs);
            m_selectionFade->setEasingCurve(QEasingCurve::OutCubic);
            connect(m_selectionFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                m_selectionOpacity = v.toDouble();
                update();
            });
        }
        // Starting from the current opacity keeps a reversal continuous. Deselecting at 0.6 fades
        // from 0.6 to 0 over the full 280 ms.
        m_selectionFade->setStartValue(m_selectionOpacity);
        m_selectionFade->setEndValue(target);
        m_selectionFade->start();
    } else {
        m_selectionOpacity = target;
    }
    // The pulse runs only on the selected row, so every selection change must re-evaluate it.
    syncAnimation();
    update();
}

void SidebarButton::showEvent(QShowEvent* e) {
    QAbstractButton::showEvent(e);
    // Later show events do nothing; after the first one, the pulse follows only settings changes.
    if (m_appeared) return;
    m_appeared = true;
    // First appearance: a row that comes up during the sidebar step pulses.
    if (tourPulseHolds()) startPulse();
}

void SidebarButton::onSettingChanged(const QString& key) {
    if (key == SettingKeys::OnboardingTourStep) {
        const int step = storedTourStep();
        // A write that stores the same step neither restarts nor stops the pulse.
        if (step == m_lastStep) return;
        m_lastStep = step;
        if (Settings::shared().boolValue(SettingKeys::ShowOnboardingTour) && step == PulseStep)
            startPulse();
        else
            stopPulse();
    } else if (key == SettingKeys::ShowOnboardingTour) {
        // Closing the overlay drops the thick border at once; the pulse state
        // itself only follows the step.
        syncAnimation();
        update();
    }
}

void SidebarButton::startPulse() {
    m_pulsate = true;
    syncAnimation();
    update();
}

void SidebarButton::stopPulse() {
    m_pulsate = false;
    syncAnimation();
    update();
}

bool SidebarButton::isPulseAnimating() const {
    return m_pulse && m_pulse->state() == QAbstractAnimation::Running;
}

void SidebarButton::syncAnimation() {
    // When the result already matches the running state, nothing changes. So the stop branch is
    // reached only while the pulse runs, and m_pulse exists there.
    const bool run = m_pulsate && m_selected && tourPulseHolds();
    if (run == isPulseAnimating()) return;
    if (!run) {
        m_pulse->stop();
        return;
    }
    // Built once, on first need: a small-to-large swing, then a large-to-small swing, looping
    // forever (-1), so one full cycle takes 1600 ms.
    if (!m_pulse) {
        m_pulse = new QSequentialAnimationGroup(this);
        for (QVariantAnimation* a : {swing(PulseSmallScale, PulseLargeScale, m_pulse),
                                     swing(PulseLargeScale, PulseSmallScale, m_pulse)}) {
            connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                m_animatedScale = v.toDouble();
                update();
            });
            m_pulse->addAnimation(a);
        }
        m_pulse->setLoopCount(-1);
    }
    // Resets the scale before starting, so the first paint uses the swing's start value rather
    // than one left over from the last run.
    m_animatedScale = PulseSmallScale;
    m_pulse->start();
}

double SidebarButton::borderWidth() const { return tourPulseHolds() ? 2.0 : 1.0; }
double SidebarButton::borderOpacity() const { return tourPulseHolds() ? 1.0 : 0.4; }

// A held but not animating pulse happens on an unselected row whose selection is still fading out.
// It draws at 1.03 if pulsate is set, otherwise at 0.97.
double SidebarButton::borderScale() const {
    if (!tourPulseHolds()) return 1.0;
    if (isPulseAnimating()) return m_animatedScale;
    return m_pulsate ? PulseLargeScale : PulseSmallScale;
}

QSize SidebarButton::sizeHint() const { return {210, kVerticalPadding + kIconFrame + kVerticalPadding}; }

void SidebarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without a theme manager the row paints in the Standard theme.
    const AppTheme theme = m_themeManager ? m_themeManager->currentTheme() : AppTheme(AppTheme::Standard);
    const QColor accent = theme.accentColor();
    const QColor foreground = theme.isLight() ? kit::black() : kit::white();
    const QRectF r(rect());
    const QPainterPath rowShape = kit::continuousRoundedRect(r, kCornerRadius);
    // The clip keeps the enlarged border (scale up to 1.03) inside the row's rounded shape.
    p.setClipPath(rowShape);

    if (m_selectionOpacity > 0) {
        p.save();
        p.setOpacity(m_selectionOpacity);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, kit::withOpacity(accent, 0.15));
        g.setColorAt(1, kit::withOpacity(theme.secondaryAccent(), 0.05));
        p.fillPath(rowShape, g);
        const double scale = borderScale();
        const double w = borderWidth();
        // The border is scaled about the centre, then inset by half the pen width. For a 210 x 32
        // row at scale 1.03 and width 2, the rectangle is 216.3 x 32.96, then 214.3 x 30.96 after
        // the inset; whatever lies beyond the row is clipped.
        QRectF border(0, 0, r.width() * scale, r.height() * scale);
        border.moveCenter(r.center());
        border.adjust(w / 2, w / 2, -w / 2, -w / 2);
        p.setPen(QPen(kit::withOpacity(accent, borderOpacity()), w));
        p.setBrush(Qt::NoBrush);
        p.drawPath(kit::continuousRoundedRect(border, kCornerRadius));
        p.restore();
    }

    double x = kHorizontalPadding;
    const QRectF iconFrame(x, (height() - kIconFrame) / 2.0, kIconFrame, kIconFrame);
    kit::paintSymbol(p, iconFrame, m_item.icon, m_selected ? accent : kit::withOpacity(foreground, 0.6), 13);
    x += kIconFrame + kSpacing;

    // With a sparkle, the title's right limit moves in by the badge size plus 10, so the elided
    // title never runs under the badge.
    const int badge = hasSparkle() ? kit::symbolBoxSize(9) : 0;
    const double right = width() - kHorizontalPadding - (badge ? badge + kSpacing : 0);
    p.setFont(font());
    p.setPen(m_selected ? foreground : kit::withOpacity(foreground, 0.65));
    const QString title = QFontMetrics(font()).elidedText(m_item.title, Qt::ElideRight, int(right - x));
    p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
    if (badge) {
        const QRectF badgeFrame(width() - kHorizontalPadding - badge, (height() - badge) / 2.0, badge, badge);
        kit::paintSymbol(p, badgeFrame, QStringLiteral("sparkles"), accent, 9);
    }
}

}  // namespace vigil
