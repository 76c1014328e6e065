#pragma once
// The onboarding tour's popover step: while the tour shows its step 5 it opens
// the popover and walks it through its five tabs, one every 2.5 s, closing it
// once the walk reaches the last tab and again when the tour leaves the step.
#include <QObject>

class QTimer;

namespace vigil {

class TourPopoverStep : public QObject {
    Q_OBJECT
public:
    static constexpr int Step = 5;
    static constexpr int IntervalMs = 2500;

    explicit TourPopoverStep(QObject* parent = nullptr);

    // Enters the step when the persisted tour state says so (also called on
    // every change of "showOnboardingTour" or "onboardingTourStep").
    void sync();

    // Entering the step: "OpenPopover", then tab 0, then the timer.
    void enter();
    // One firing of the 2.5 s timer.
    void tick();

    bool isRunning() const;
    int popoverIndex() const { return m_index; }
    bool cycleComplete() const { return m_cycleComplete; }

signals:
    // The walk entered the step, moved to another tab or stopped.
    void changed();

private:
    bool tourAtStep() const;

    QTimer* m_timer;
    int m_index = 0;
    bool m_cycleComplete = false;
    bool m_inStep = false;
};

}  // namespace vigil
