/*
 * Draws a 32-point tab icon in a larger fixed square and writes its index into the shared
 * TabSelection when clicked; the selected tab gets a tinted fill. While the persisted tour shows,
 * is at PopoverTourStep and this tab is selected, a glowing ring scales with a looping phase
 * animation. Changes to the step, to the selection and to the widget's visibility each re-evaluate
 * that condition. A hidden or no-longer-highlighted ring pauses the animation rather than stopping
 * it, so the phase is kept until the next start or stop.
 */
#include "ui/TabBarButton.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "core/settings.h"
#include "ui/app_style.h"
#include "ui/tour_popover_step.h"

namespace vigil {

TabBarButton::TabBarButton(const QString& icon, int index, TabSelection* selectedTab, const QColor& color,
                           QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_index(index), m_selectedTab(selectedTab), m_color(color) {
    // The RingRoom margin on each side leaves space for the glow and for the ring scaled up to
    // 1.08 around the 32 x 32 icon square.
    setFixedSize(32 + 2 * RingRoom, 32 + 2 * RingRoom);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(icon);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_selectedTab) m_selectedTab->setValue(m_index);
    });
    if (m_selectedTab)
        connect(m_selectedTab, &TabSelection::changed, this, &TabBarButton::onSelectedTabChanged);
    connect(&Settings::shared(), &Settings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == SettingKeys::OnboardingTourStep)
            onStepChanged(storedTourStep());
        else if (key == SettingKeys::ShowOnboardingTour) {
            // The ring follows the highlight; the pulse phase stays.
            syncPulseAnimation();
            update();
        }
    });
}

// Static and pure, so callers can test a step or tab value that was just announced instead of the
// stored one.
bool TabBarButton::highlightedInTour(bool showOnboardingTour, int onboardingTourStep, int selectedTab, int index) {
    return showOnboardingTour && onboardingTourStep == PopoverTourStep && selectedTab == index;
}

bool TabBarButton::isSelectedTab() const { return m_selectedTab && m_selectedTab->value() == m_index; }

bool TabBarButton::isHighlightedInTour() const {
    const Settings& s = Settings::shared();
    // Without a TabSelection, -1 is passed as the selected tab.
    return highlightedInTour(s.boolValue(SettingKeys::ShowOnboardingTour), storedTourStep(),
                             m_selectedTab ? m_selectedTab->value() : -1, m_index);
}

double TabBarButton::ringScale() const {
    if (!isHighlightedInTour()) return 1.0;
    if (!m_pulsate) return 0.95;
    const double phase = m_pulse ? m_pulse->currentValue().toDouble() : 1.0;
    // A phase of 0 gives 0.95, 1 gives 1.08, and 0.5 gives 1.015.
    return 0.95 + (1.08 - 0.95) * phase;
}

void TabBarButton::startPulse() {
    m_pulsate = true;
    if (!m_pulse) {
        // 0.8 s ease-in-out, repeating for ever and reversing each time.
        m_pulse = new QVariantAnimation(this);
        // 1600 ms with the keyframes 0 -> 1 -> 0 makes one 800 ms leg in each direction.
        m_pulse->setDuration(1600);
        m_pulse->setLoopCount(-1);
        m_pulse->setStartValue(0.0);
        m_pulse->setKeyValueAt(0.5, 1.0);
        m_pulse->setEndValue(0.0);
        // Each half of the loop eases in and out.
        QEasingCurve curve;
        // Runs each half of the progress through InOutQuad on its own. For example, t = 0.125
        // becomes 0.0625, which interpolates to phase 0.125; t = 0.25 stays 0.25, phase 0.5.
        curve.setCustomType([](qreal t) {
            const qreal half = t < 0.5 ? t * 2 : (t - 0.5) * 2;
            const qreal eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(half);
            return t < 0.5 ? eased / 2 : 0.5 + eased / 2;
        });
        m_pulse->setEasingCurve(curve);
        connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    // Only a stopped pulse restarts from phase 0. A running or paused pulse keeps its phase, and
    // syncPulseAnimation then decides whether to pause or resume it.
    if (m_pulse->state() == QAbstractAnimation::Stopped) m_pulse->start();
    syncPulseAnimation();
    update();
}

void TabBarButton::syncPulseAnimation() {
    // The phase only matters while the ring is drawn: a hidden popover or a
    // tour that ended at this step leaves it paused instead of ticking on.
    if (!m_pulse || m_pulse->state() == QAbstractAnimation::Stopped) return;
    const bool drawn = m_pulsate && isVisible() && isHighlightedInTour();
    if (drawn && m_pulse->state() == QAbstractAnimation::Paused)
        m_pulse->resume();
    else if (!drawn && m_pulse->state() == QAbstractAnimation::Running)
        m_pulse->pause();
}

bool TabBarButton::isPulseAnimating() const { return m_pulse && m_pulse->state() == QAbstractAnimation::Running; }

void TabBarButton::stopPulse() {
    m_pulsate = false;
    // Stopping, unlike pausing, resets the phase, and syncPulseAnimation ignores a stopped pulse
    // until startPulse runs again.
    if (m_pulse) m_pulse->stop();
    update();
}

void TabBarButton::showEvent(QShowEvent* e) {
    QAbstractButton::showEvent(e);
    // Showing again while still highlighted starts a stopped pulse or resumes a paused one.
    if (isHighlightedInTour()) startPulse();
    syncPulseAnimation();
}

void TabBarButton::hideEvent(QHideEvent* e) {
    QAbstractButton::hideEvent(e);
    // isVisible is now false, so a running pulse pauses.
    syncPulseAnimation();
}

void TabBarButton::onStepChanged(int step) {
    const bool show = Settings::shared().boolValue(SettingKeys::ShowOnboardingTour);
    if (highlightedInTour(show, step, m_selectedTab ? m_selectedTab->value() : -1, m_index))
        startPulse();
    else
        stopPulse();
}

void TabBarButton::onSelectedTabChanged(int tab) {
    const Settings& s = Settings::shared();
    // Uses the emitted tab rather than reading the selection again.
    if (highlightedInTour(s.boolValue(SettingKeys::ShowOnboardingTour), storedTourStep(),
                          tab, m_index))
        startPulse();
    else
        stopPulse();
}

void TabBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(RingRoom, RingRoom, 32, 32);
    const bool selected = isSelectedTab();
    if (selected) style::fillRounded(p, r, 8, style::withAlpha(m_color, 0.2));
    const QColor symbolColor = selected ? m_color : style::withAlpha(style::named(QStringLiteral("secondary")), 0.5);
    style::drawSymbol(p, r, m_icon, symbolColor, 16);
    if (isHighlightedInTour()) {
        // The ring scales about the icon's centre. The glow passes for i = 3, 2, 1 are 6.5, 5 and
        // 3.5 wide, at alpha 0.36, 0.24 and 0.12 of the tab colour, and come before the solid
        // ring.
        const double scale = ringScale();
        p.save();
        p.translate(r.center());
        p.scale(scale, scale);
        p.translate(-r.center());
        // Glow, then the 2 pt ring.
        for (int i = 3; i >= 1; --i)
            style::strokeRounded(p, r.adjusted(1, 1, -1, -1), 8, style::withAlpha(m_color, 0.8 * 0.15 * i), 2 + i * 1.5);
        style::strokeRounded(p, r.adjusted(1, 1, -1, -1), 8, m_color, 2);
        p.restore();
    }
}

}  // namespace vigil
