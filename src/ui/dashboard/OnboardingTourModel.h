#pragma once
// The onboarding tour's controller: which of the six steps shows, what Back,
// Next and Skip do, and the two walks that run while the tour shows its
// sidebar step (the dashboard's selection moves through tourTabs() every
// 2.5 s) and its popover step (the popover opens and walks its five tabs).
//
// It holds no widgets. The step, the overlay flag and the persona live in the
// persisted settings, shared with the dashboard shell, the sidebar rows and
// the popover; everything else is local to one overlay and starts afresh with
// the next. The popover's side of the walk is the shell's TourPopoverStep,
// which follows the persisted step by itself; this model reads its progress.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "ui/tour_popover_step.h"

namespace vigil {

class DashboardContext;

// One repeating timer the sidebar walk runs on. Tests drive a manual one.
class TourTimer {
public:
    virtual ~TourTimer() = default;
    // (Re)starts the timer: tick runs once every intervalMs until stop().
    virtual void start(int intervalMs, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};
using TourTimerFactory = std::function<std::unique_ptr<TourTimer>()>;

// The default: a QTimer on the GUI thread's event loop.
std::unique_ptr<TourTimer> makeEventLoopTourTimer();

// What the card frame looks like on a step.
struct TourFrame {
    double backdropOpacity;  // black at this opacity behind the card
    QSize cardSize;
    QPoint cardOffset;       // from the centre of the window
    bool showsBack;
    bool showsSkip;
    QString nextLabel;
};
TourFrame tourFrameForStep(int step);

class OnboardingTourModel : public QObject {
    Q_OBJECT
public:
    static constexpr int StepCount = 6;
    static constexpr int MenusStep = 4;
    static constexpr int PopoverStep = 5;
    static constexpr int IntervalMs = 2500;

    // The dashboard pages the sidebar walk selects, the same for every persona.
    static const QStringList& tourTabs();

    // popoverStep: the shell's popover walk; when null the model makes its own.
    OnboardingTourModel(DashboardContext& context, TourPopoverStep* popoverStep = nullptr,
                        TourTimerFactory timers = {}, QObject* parent = nullptr);
    ~OnboardingTourModel() override;

    // Persisted state. The stored step reads as 0..5 whatever the file holds
    // (storedTourStep(), the reading the popover walk and the highlights share).
    int currentStep() const;
    bool showTour() const;
    TourFrame frame() const { return tourFrameForStep(currentStep()); }

    // Overlay-local state.
    bool isCycleComplete() const { return m_cycleComplete; }
    bool isNextEnabled() const { return m_cycleComplete; }
    int tourHighlightIndex() const { return m_highlight; }
    int popoverHighlightIndex() const;
    bool isSidebarWalkRunning() const;
    bool isPopoverWalkRunning() const;
    TourPopoverStep* popoverStep() const { return m_popover; }

    // The overlay came on screen / went away (closed, hidden or removed);
    // it may come on screen again.
    void appear();
    void disappear();
    bool hasAppeared() const { return m_onScreen; }

    // The navigation bar.
    void back();
    void next();
    void skip();

    // The sidebar walk.
    void startTabCycling();
    void stopTabCycling();
    void tickSidebarWalk();

    // The persona cards: the stored persona's raw value, and a card's press.
    QString workspacePersona() const;
    void chooseWorkspacePersona(const QString& rawValue);

signals:
    // The step moved (also when another writer moved it, as "StartTour" does).
    void stepChanged(int oldStep, int newStep);
    // Next's enabled state, a walk's position or the persona changed.
    void stateChanged();
    // Skip or finish closed the tour.
    void finished();

private:
    void finish();
    void handleStepChange(int oldStep, int newStep);
    void syncPopoverWalk();
    void setCycleComplete(bool complete);

    DashboardContext& m_context;
    QPointer<TourPopoverStep> m_popover;
    std::unique_ptr<TourTimer> m_timer;
    int m_highlight = 0;
    bool m_cycleComplete = true;
    bool m_onScreen = false;
    int m_lastStep = 0;
};

}  // namespace vigil
