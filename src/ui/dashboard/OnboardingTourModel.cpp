/*
 * Runs the onboarding tour from persisted settings. Back, Next and Skip only write the stored step
 * or the overlay flags. The valueChanged handler installed in the constructor turns those writes,
 * including writes from other callers, into stepChanged, handleStepChange while the overlay is on
 * screen, and disappear when the tour is switched off. On the sidebar step a TourTimer ticks every
 * IntervalMs, moving the dashboard's selected sidebar item through tourTabs(), and enables Next
 * after the last tab. On the popover step the TourPopoverStep's changed signal feeds its
 * cycleComplete into m_cycleComplete. appear() and disappear() bracket the overlay, and the walks
 * are only started between them.
 */
#include "ui/dashboard/OnboardingTourModel.h"

#include <QTimer>
#include <algorithm>

#include "core/notification_center.h"
#include "core/settings.h"
#include "services/WorkspacePersona.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/tour_popover_step.h"

namespace vigil {

namespace {

// Adapts a QTimer to TourTimer. The timeout lambda calls whatever tick the latest start()
// supplied, and does nothing before the first start.
class EventLoopTourTimer : public TourTimer {
public:
    EventLoopTourTimer() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_tick) m_tick();
        });
    }
    void start(int intervalMs, std::function<void()> tick) override {
        // A second start replaces the tick, and QTimer::start restarts an active timer, so there
        // is never more than one pending interval.
        m_tick = std::move(tick);
        m_timer.start(intervalMs);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_tick;
};

void post(const QString& name) { NotificationCenter::defaultCenter().post(name); }

}  // namespace

std::unique_ptr<TourTimer> makeEventLoopTourTimer() { return std::make_unique<EventLoopTourTimer>(); }

// Steps 4 and 5 are the walking steps: they get no backdrop, a smaller card, and an offset that
// moves the card off centre. Back shows from step 1, Skip through step 4, and Next reads "Get
// Started" only on step 5. For example, step 0 gives opacity 0.75, a 520×380 card at the centre,
// no Back and a Skip button.
TourFrame tourFrameForStep(int step) {
    const bool walking = step == OnboardingTourModel::MenusStep || step == OnboardingTourModel::PopoverStep;
    TourFrame f;
    f.backdropOpacity = walking ? 0.0 : 0.75;
    f.cardSize = walking ? QSize(460, 340) : QSize(520, 380);
    f.cardOffset = step == OnboardingTourModel::MenusStep     ? QPoint(240, 140)
                   : step == OnboardingTourModel::PopoverStep ? QPoint(-240, 30)
                                                              : QPoint(0, 0);
    f.showsBack = step >= 1;
    f.showsSkip = step <= 4;
    f.nextLabel = step == OnboardingTourModel::PopoverStep ? QStringLiteral("Get Started") : QStringLiteral("Next");
    return f;
}

// The list order is the order of the walk, and its first entry is selected when the walk starts.
const QStringList& OnboardingTourModel::tourTabs() {
    static const QStringList tabs = {QStringLiteral("AI Hardware"), QStringLiteral("Performance Presets"),
                                     QStringLiteral("AI Models"),   QStringLiteral("Sensors"),
                                     QStringLiteral("Memory"),      QStringLiteral("Settings")};
    return tabs;
}

OnboardingTourModel::OnboardingTourModel(DashboardContext& context, TourPopoverStep* popoverStep,
                                         TourTimerFactory timers, QObject* parent)
    : QObject(parent), m_context(context), m_popover(popoverStep) {
    // A test can inject a factory, for example one that returns a manually driven timer; otherwise
    // the QTimer-based one is used.
    m_timer = timers ? timers() : makeEventLoopTourTimer();
    // When no shell walk is given, the model creates its own and parents it to itself.
    if (!m_popover) m_popover = new TourPopoverStep(this);
    // Seeded so that the first settings write is compared against the step already stored.
    m_lastStep = currentStep();
    connect(m_popover, &TourPopoverStep::changed, this, &OnboardingTourModel::syncPopoverWalk);
    connect(&Settings::shared(), &Settings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == SettingKeys::OnboardingTourStep) {
            const int now = currentStep();
            // A write that leaves the stored step unchanged emits nothing.
            if (now == m_lastStep) return;
            const int old = m_lastStep;
            m_lastStep = now;
            // Off screen, the change is still signalled, but no walk starts or stops; appear()
            // picks up the current step later.
            if (m_onScreen) handleStepChange(old, now);
            emit stepChanged(old, now);
        } else if (key == SettingKeys::ShowOnboardingTour) {
            // The shell takes the overlay away (after its fade); the tour is over now.
            if (!showTour() && m_onScreen) disappear();
        } else if (key == SettingKeys::WorkspacePersona) {
            emit stateChanged();
        }
    });
}

OnboardingTourModel::~OnboardingTourModel() {
    // Ensures the walks stop and ClosePopover is posted even when the model is destroyed while
    // still on screen.
    if (m_onScreen) disappear();
}

int OnboardingTourModel::currentStep() const { return storedTourStep(); }

bool OnboardingTourModel::showTour() const { return Settings::shared().boolValue(SettingKeys::ShowOnboardingTour); }

int OnboardingTourModel::popoverHighlightIndex() const { return m_popover ? m_popover->popoverIndex() : 0; }

bool OnboardingTourModel::isSidebarWalkRunning() const { return m_timer->isActive(); }

bool OnboardingTourModel::isPopoverWalkRunning() const { return m_popover && m_popover->isRunning(); }

void OnboardingTourModel::setCycleComplete(bool complete) {
    if (m_cycleComplete == complete) return;
    m_cycleComplete = complete;
    emit stateChanged();
}

void OnboardingTourModel::appear() {
    if (m_onScreen) return;
    m_onScreen = true;
    const int step = currentStep();
    // Resynchronised here because steps may have changed while the overlay was away.
    m_lastStep = step;
    if (m_popover) m_popover->setOverlayShown(true);
    // The sidebar step restarts its walk, which disables Next until the cycle ends. The popover
    // step enables Next when the shell walk is not running or has completed.
    if (step == MenusStep) {
        startTabCycling();
    } else if (step == PopoverStep && m_popover) {
        setCycleComplete(!m_popover->isRunning() || m_popover->cycleComplete());
    }
}

void OnboardingTourModel::disappear() {
    if (!m_onScreen) return;
    m_onScreen = false;
    // Both walks stop, whatever the step: the popover walk belongs to the
    // dashboard shell and would otherwise go on walking an open popover.
    stopTabCycling();
    if (m_popover) m_popover->setOverlayShown(false);
    post(Notifications::ClosePopover);
}

void OnboardingTourModel::back() {
    const int step = currentStep();
    // Does nothing on step 0; otherwise the write reaches handleStepChange through the settings
    // handler.
    if (step < 1) return;
    Settings::shared().setValue(SettingKeys::OnboardingTourStep, step - 1);
}

void OnboardingTourModel::next() {
    if (!m_cycleComplete) return;  // the button is disabled while a walk runs
    const int step = currentStep();
    // With Next enabled, step 5 finishes the tour. Any lower step advances by one, for example
    // step 4 with its cycle complete moves to 5.
    if (step > MenusStep) {
        finish();
        return;
    }
    Settings::shared().setValue(SettingKeys::OnboardingTourStep, step + 1);
}

void OnboardingTourModel::skip() {
    if (currentStep() > MenusStep) return;  // not offered on the last step
    finish();
}

void OnboardingTourModel::finish() {
    stopTabCycling();
    post(Notifications::ClosePopover);
    // The completion flag is written before ShowOnboardingTour goes false. That second write
    // reaches the settings handler, which calls disappear() if the overlay is still on screen.
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
    emit finished();
}

void OnboardingTourModel::handleStepChange(int oldStep, int newStep) {
    // Entering the sidebar step restarts its walk. Any other step stops the sidebar timer first.
    if (newStep == MenusStep) {
        startTabCycling();
    } else {
        stopTabCycling();
        if (newStep == PopoverStep) {
            // On entering the popover step, the shell walk is synced before its progress decides
            // whether Next is enabled. A missing popover counts as complete.
            if (m_popover) m_popover->sync();
            setCycleComplete(!m_popover || !m_popover->isRunning() || m_popover->cycleComplete());
            return;
        }
    }
    // Leaving the popover step closes the popover and lets the shell walk follow the new step.
    if (oldStep == PopoverStep) {
        post(Notifications::ClosePopover);
        if (m_popover) m_popover->sync();
    }
    // Every step other than the two walking steps has nothing to wait for, so Next is enabled.
    if (newStep != MenusStep) setCycleComplete(true);
}

void OnboardingTourModel::syncPopoverWalk() {
    if (!m_onScreen) return;
    // Only a running shell walk on the popover step controls Next; otherwise the state is just
    // re-announced.
    if (currentStep() == PopoverStep && m_popover && m_popover->isRunning())
        setCycleComplete(m_popover->cycleComplete());
    emit stateChanged();
}

void OnboardingTourModel::startTabCycling() {
    // Stopping first prevents a restart from leaving an old interval pending. The first tab is
    // selected immediately rather than after 2.5 s.
    m_timer->stop();
    m_highlight = 0;
    setCycleComplete(false);
    m_context.setSelectedSidebarItem(tourTabs().first());
    m_timer->start(IntervalMs, [this] { tickSidebarWalk(); });
    emit stateChanged();
}

void OnboardingTourModel::stopTabCycling() { m_timer->stop(); }

void OnboardingTourModel::tickSidebarWalk() {
    // Late ticks after the tour was switched off, or after the step moved, change nothing.
    if (!showTour() || currentStep() != MenusStep) return;
    m_highlight = (m_highlight + 1) % tourTabs().size();
    m_context.setSelectedSidebarItem(tourTabs().at(m_highlight));
    // With six tabs, the fifth tick reaches index 5 and enables Next. The sixth tick wraps back to
    // 0, and the walk keeps going.
    if (m_highlight == tourTabs().size() - 1) setCycleComplete(true);
    emit stateChanged();
}

QString OnboardingTourModel::workspacePersona() const { return WorkspacePersona::current().rawValue(); }

void OnboardingTourModel::chooseWorkspacePersona(const QString& rawValue) {
    // Raw values that WorkspacePersona does not recognise are ignored without writing anything.
    if (!WorkspacePersona::fromRawValue(rawValue)) return;
    Settings::shared().setValue(SettingKeys::WorkspacePersona, rawValue);
}

}  // namespace vigil
