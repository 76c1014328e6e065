#include "ui/tour_popover_step.h"

#include <QTimer>

#include "core/notification_center.h"
#include "core/settings.h"

namespace vigil {

TourPopoverStep::TourPopoverStep(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setInterval(IntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TourPopoverStep::tick);
    connect(&Settings::shared(), &Settings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == SettingKeys::ShowOnboardingTour || key == SettingKeys::OnboardingTourStep) sync();
    });
}

bool TourPopoverStep::tourAtStep() const {
    const Settings& s = Settings::shared();
    return s.boolValue(SettingKeys::ShowOnboardingTour) && s.intValue(SettingKeys::OnboardingTourStep) == Step;
}

void TourPopoverStep::sync() {
    const bool at = tourAtStep();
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
    m_timer->start();
    emit changed();
}

void TourPopoverStep::tick() {
    if (!tourAtStep()) return;
    m_index = (m_index + 1) % 5;
    auto& center = NotificationCenter::defaultCenter();
    if (m_index == 4 && !m_cycleComplete) {
        m_cycleComplete = true;
        center.post(Notifications::ClosePopover);
    }
    center.post(Notifications::TourUpdatePopoverTab, {{QStringLiteral("tabIndex"), m_index}});
    emit changed();
}

bool TourPopoverStep::isRunning() const { return m_timer->isActive(); }

}  // namespace vigil
