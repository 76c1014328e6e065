#pragma once
// The onboarding tour's popover step: while the tour shows its step 5 it opens
// the popover and walks it through its five tabs, one every 2.5 s, closing it
// once the walk reaches the last tab and again when the tour leaves the step.
// It walks only while a tour overlay is on screen: an overlay that goes away
// (the dashboard closed or hidden on step 5) stops it.
#include <QObject>

class QTimer;

namespace vigil {

// The tour's stored step as every screen reads it: "onboardingTourStep" held
// to 0..5, whatever the settings file holds.
int storedTourStep();

class TourPopoverStep : public QObject {
    Q_OBJECT
public:
    static constexpr int Step = 5;
    static constexpr int IntervalMs = 2500;

    explicit TourPopoverStep(QObject* parent = nullptr);

    // The period of the walks made from now on (tests shorten it); 0 restores
    // IntervalMs.
    static void setWalkIntervalMs(int ms);
    static int walkIntervalMs();

    // Whether a tour overlay is on screen. The walk runs only while one is;
    // taking it away stops the walk (the overlay posts "ClosePopover").
    void setOverlayShown(bool shown);
    bool isOverlayShown() const { return m_overlayShown; }

    // Enters the step when an overlay is shown and the persisted tour state
    // says so (also called on every change of "showOnboardingTour" or
    // "onboardingTourStep").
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
    bool m_overlayShown = false;
};

}  // namespace vigil
