/*
 * Keeps the popover in step with the onboarding tour: settings changes and overlay visibility both
 * go through sync(), which calls enter() on the way in and stops the timer on the way out. enter()
 * opens the popover on tab 0 and starts a timer whose tick() moves the tab one place at a time.
 * The state is shared by these paths: m_inStep marks an entered step, m_overlayShown gates every
 * entry and tick, and m_cycleComplete makes the walk close the popover only once.
 */
#include "ui/tour_popover_step.h"

#include <QTimer>
#include <algorithm>

#include "core/notification_center.h"
#include "core/settings.h"

namespace vigil {

namespace {
// A function-local static shared by every instance; a new period only affects timers started later
// by enter().
int& walkInterval() {
    static int ms = TourPopoverStep::IntervalMs;
    return ms;
}
}  // namespace

// A stored 9 reads as 5 and a stored -1 as 0.
int storedTourStep() { return std::clamp(Settings::shared().intValue(SettingKeys::OnboardingTourStep), 0, 5); }

// Zero or a negative period restores IntervalMs.
void TourPopoverStep::setWalkIntervalMs(int ms) { walkInterval() = ms > 0 ? ms : IntervalMs; }

int TourPopoverStep::walkIntervalMs() { return walkInterval(); }

TourPopoverStep::TourPopoverStep(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    connect(m_timer, &QTimer::timeout, this, &TourPopoverStep::tick);
    connect(&Settings::shared(), &Settings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == SettingKeys::ShowOnboardingTour || key == SettingKeys::OnboardingTourStep) sync();
    });
}

bool TourPopoverStep::tourAtStep() const {
    return Settings::shared().boolValue(SettingKeys::ShowOnboardingTour) && storedTourStep() == Step;
}

void TourPopoverStep::setOverlayShown(bool shown) {
    if (m_overlayShown == shown) return;
    m_overlayShown = shown;
    if (shown) {
        sync();
    } else if (m_inStep) {
        // The overlay went away: stop without posting ClosePopover.
        m_inStep = false;
        m_timer->stop();
        emit changed();
    }
}

void TourPopoverStep::sync() {
    const bool at = m_overlayShown && tourAtStep();
    // Only the transition enters, so repeated syncs while in the step do not restart the walk.
    if (at && !m_inStep) {
        enter();
    } else if (!at && m_inStep) {
        // The tour moved on or ended: stop walking the popover and close it.
        m_inStep = false;
        m_timer->stop();
        NotificationCenter::defaultCenter().post(Notifications::ClosePopover);
        emit changed();
    }
}

void TourPopoverStep::enter() {
    m_inStep = true;
    m_index = 0;
    m_cycleComplete = false;
    auto& center = NotificationCenter::defaultCenter();
    center.post(Notifications::OpenPopover);
    center.post(Notifications::TourUpdatePopoverTab, {{QStringLiteral("tabIndex"), 0}});
    m_timer->start(walkIntervalMs());
    emit changed();
}

void TourPopoverStep::tick() {
    // Such a tick does nothing, but the timer keeps running until sync() or setOverlayShown()
    // stops it.
    if (!m_overlayShown || !tourAtStep()) return;
    // From 0 the walk goes 1, 2, 3, 4, then wraps to 0.
    m_index = (m_index + 1) % 5;
    auto& center = NotificationCenter::defaultCenter();
    // ClosePopover goes out before the tab-4 update, and only on the first pass; enter() resets
    // the flag.
    if (m_index == 4 && !m_cycleComplete) {
        m_cycleComplete = true;
        center.post(Notifications::ClosePopover);
    }
    center.post(Notifications::TourUpdatePopoverTab, {{QStringLiteral("tabIndex"), m_index}});
    emit changed();
}

bool TourPopoverStep::isRunning() const { return m_timer->isActive(); }

}  // namespace vigil
