// The onboarding tour: its controller (steps, walks, notifications) driven by a
// manual timer, and the overlay's frame and step views.
#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "core/notification_center.h"
#include "core/settings.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/SettingsView.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/OnboardingTourModel.h"
#include "ui/dashboard/OnboardingTourView.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/kit/text.h"
#include "ui/kit/typography.h"
#include "ui/snapshot_util.h"
#include "ui/tour_popover_step.h"

using namespace vigil;

namespace {

// A timer that fires only when the test says so.
struct ManualTimer : TourTimer {
    // Holds the interval from the last start() call. Tests read it to check the walk period, for
    // example 2500 ms for the sidebar walk.
    int interval = 0;
    bool active = false;
    // Holds the callback from start(). fire() calls it only while the timer is active, so a
    // stopped walk gets no more ticks, as a real timer would behave.
    std::function<void()> tick;
    void start(int intervalMs, std::function<void()> t) override {
        interval = intervalMs;
        tick = std::move(t);
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    // Runs one tick synchronously, so the walk's effects are visible as soon as fire() returns.
    void fire() {
        if (active && tick) tick();
    }
    // Where to note, when the timer is destroyed, whether it still ran.
    bool* activeAtEnd = nullptr;
    // On destruction it reports through activeAtEnd whether the owner stopped this timer first. A
    // test uses this to prove that tearing down the model stops the sidebar walk.
    ~ManualTimer() override {
        if (activeAtEnd) *activeAtEnd = active;
    }
};

// Every named notification posted, in order.
struct Posts {
    // Each entry pairs a notification name with its info map, in posting order.
    QList<QPair<QString, QVariantMap>> seen;
    QMetaObject::Connection c;
    // Connects when constructed, so only posts made after a Posts object exists are recorded. The
    // tests therefore create one right before the actions they check.
    Posts() {
        c = QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted,
                             [this](const QString& name, const QVariantMap& info) { seen.append({name, info}); });
    }
    // The lambda captures this, so disconnecting here keeps it from running after the object is
    // gone.
    ~Posts() { QObject::disconnect(c); }
    QStringList names() const {
        QStringList out;
        for (const auto& p : seen) out << p.first;
        return out;
    }
    // Collects the "tabIndex" of every TourUpdatePopoverTab post, skipping all other names.
    // toInt() gives 0 when the key is absent.
    QList<int> tabIndexes() const {
        QList<int> out;
        for (const auto& p : seen)
            if (p.first == Notifications::TourUpdatePopoverTab) out << p.second.value(QStringLiteral("tabIndex")).toInt();
        return out;
    }
    void clear() { seen.clear(); }
};

// The keys are removed rather than set to defaults, which leaves the state of "nothing stored".
// The dashboard test relies on that state to open the tour at step 0.
void resetTourSettings() {
    auto& s = Settings::shared();
    for (const QString& key : {SettingKeys::HasCompletedOnboardingTour, SettingKeys::ShowOnboardingTour,
                               SettingKeys::OnboardingTourStep, SettingKeys::WorkspacePersona})
        s.remove(key);
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

// The tour opened as the dashboard opens it: step 0, then the flag.
void openTour(int step = 0) {
    // The step is written before the flag. A model that reacts to these writes, as in the
    // StartTour test, then already finds the new step when the flag changes.
    Settings::shared().setValue(SettingKeys::OnboardingTourStep, step);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, true);
}

// Colours compared as 8-bit ARGB, as they are drawn.
QRgb argb(const QColor& c) { return c.rgba(); }
// rgba() packs all four 8-bit channels, so the comparison also catches a wrong alpha: white at 38
// differs from white at 255.
QList<QRgb> argb(const QList<QColor>& list) {
    QList<QRgb> out;
    for (const QColor& c : list) out << c.rgba();
    return out;
}

// Where the card of a step sits in a 960 x 700 window.
QRect cardRectOf(int step) {
    // Centres the step's card in the window and adds its offset. For step 4, a 460 x 340 card with
    // offset (240, 140) gives left (960 - 460) / 2 + 240 = 490 and top (700 - 340) / 2 + 140 =
    // 320.
    const TourFrame f = tourFrameForStep(step);
    return QRect((960 - f.cardSize.width()) / 2 + f.cardOffset.x(), (700 - f.cardSize.height()) / 2 + f.cardOffset.y(),
                 f.cardSize.width(), f.cardSize.height());
}

// Reads the step straight from settings. This is how the tests see what next(), back() and skip()
// wrote, apart from the model's own currentStep().
int storedStep() { return Settings::shared().intValue(SettingKeys::OnboardingTourStep); }

// Builds a model with no view, on its own context, starting on "History". The factory stores the
// last timer it made, so timer stays null until the model asks for one and then points at a timer
// the model owns.
struct ModelRig {
    DashboardContext context;
    ManualTimer* timer = nullptr;
    std::unique_ptr<OnboardingTourModel> model;
    // With appear set to false the model is built but not appeared, so a test can check its state
    // before appear() starts any walk.
    explicit ModelRig(bool appear = true) {
        context.setSelectedSidebarItem(QStringLiteral("History"));
        model = std::make_unique<OnboardingTourModel>(context, nullptr, [this] {
            auto t = std::make_unique<ManualTimer>();
            timer = t.get();
            return t;
        });
        if (appear) model->appear();
    }
    // Gives the popover walk that the model drives. Calling tick() on it stands in for that walk's
    // timer.
    TourPopoverStep* popover() const { return model->popoverStep(); }
    // Walks the sidebar to its last page so Next is enabled again.
    void completeSidebarWalk() {
        // Five ticks move from "AI Hardware" through the five later pages to "Settings", the last
        // page, which is what enables Next.
        for (int i = 0; i < 5; ++i) timer->fire();
    }
};

class TourTest : public ::testing::Test {
protected:
    // Settings and the theme are process-wide, so every test starts from a clean state.
    void SetUp() override { resetTourSettings(); }
    // One test replaces the logo source, so teardown clears it along with the settings.
    void TearDown() override {
        tour::TourLogo::setSource({});
        resetTourSettings();
    }
};

}  // namespace

// ---- controller ----

TEST_F(TourTest, FrameOfEachStep) {
    // Each row gives the expected frame of one step. Steps 0-3 dim the dashboard at 0.75. Steps 4
    // and 5 clear the backdrop and move a smaller card aside.
    struct Row {
        int step;
        double backdrop;
        QSize card;
        QPoint offset;
        bool back, skip;
        const char* next;
    };
    const Row rows[] = {
        {0, 0.75, {520, 380}, {0, 0}, false, true, "Next"},
        {1, 0.75, {520, 380}, {0, 0}, true, true, "Next"},
        {2, 0.75, {520, 380}, {0, 0}, true, true, "Next"},
        {3, 0.75, {520, 380}, {0, 0}, true, true, "Next"},
        {4, 0.0, {460, 340}, {240, 140}, true, true, "Next"},
        {5, 0.0, {460, 340}, {-240, 30}, true, false, "Get Started"},
    };
    // Each failure is tagged with its step number.
    for (const Row& r : rows) {
        const TourFrame f = tourFrameForStep(r.step);
        EXPECT_DOUBLE_EQ(f.backdropOpacity, r.backdrop) << r.step;
        EXPECT_EQ(f.cardSize, r.card) << r.step;
        EXPECT_EQ(f.cardOffset, r.offset) << r.step;
        EXPECT_EQ(f.showsBack, r.back) << r.step;
        EXPECT_EQ(f.showsSkip, r.skip) << r.step;
        EXPECT_EQ(f.nextLabel, QString::fromLatin1(r.next)) << r.step;
    }
}

TEST_F(TourTest, NextBackAndSkipMoveThroughTheSteps) {
    openTour();
    ModelRig rig;
    Posts posts;
    EXPECT_EQ(rig.model->currentStep(), 0);
    EXPECT_TRUE(rig.model->isNextEnabled());

    // Back is not offered on the first step.
    rig.model->back();
    // back() on step 0 leaves the stored step at 0 instead of moving below the first step.
    EXPECT_EQ(storedStep(), 0);
    // Steps 0 to 3 have no walk, so next() and back() take effect at once and Next stays enabled.
    rig.model->next();
    rig.model->next();
    EXPECT_EQ(storedStep(), 2);
    rig.model->back();
    EXPECT_EQ(storedStep(), 1);
    rig.model->next();
    // Moving among steps 0-3 posts no notification at all.
    EXPECT_TRUE(posts.seen.isEmpty());

    // Skip on step 2: the tour is over, the step stays where it was.
    rig.model->skip();
    // Skip marks the tour completed and clears the flag that shows it, so the dashboard will not
    // reopen it.
    EXPECT_TRUE(Settings::shared().boolValue(SettingKeys::HasCompletedOnboardingTour));
    EXPECT_FALSE(Settings::shared().boolValue(SettingKeys::ShowOnboardingTour));
    EXPECT_EQ(storedStep(), 2);
    EXPECT_TRUE(posts.names().contains(Notifications::ClosePopover));
    // ClosePopover is the first thing posted, even though no popover was open on step 2.
    EXPECT_EQ(posts.names().first(), Notifications::ClosePopover);
}

TEST_F(TourTest, GetStartedOnTheLastStepFinishesAndKeepsTheStep) {
    openTour(5);
    ModelRig rig;
    // The popover walk must reach its last tab before "Get Started" works.
    EXPECT_FALSE(rig.model->isNextEnabled());
    // Next is still disabled on step 5, so this press neither finishes the tour nor clears the
    // flag.
    rig.model->next();
    EXPECT_TRUE(Settings::shared().boolValue(SettingKeys::ShowOnboardingTour));
    // Four ticks move the popover from tab 0 to tab 4, the last tab, which enables "Get Started".
    for (int i = 0; i < 4; ++i) rig.popover()->tick();
    ASSERT_TRUE(rig.model->isNextEnabled());
    // Skip is not offered here.
    rig.model->skip();
    EXPECT_TRUE(Settings::shared().boolValue(SettingKeys::ShowOnboardingTour));

    // Created here so that only the posts of finishing the tour are captured.
    Posts posts;
    rig.model->next();
    EXPECT_TRUE(Settings::shared().boolValue(SettingKeys::HasCompletedOnboardingTour));
    EXPECT_FALSE(Settings::shared().boolValue(SettingKeys::ShowOnboardingTour));
    EXPECT_EQ(storedStep(), 5);
    EXPECT_EQ(posts.names().first(), Notifications::ClosePopover);
    // Finishing the tour also stops the popover walk.
    EXPECT_FALSE(rig.model->isPopoverWalkRunning());
}

TEST_F(TourTest, SidebarWalkSelectsSixPagesEveryTwoAndAHalfSecondsAndWraps) {
    openTour(3);
    ModelRig rig;
    EXPECT_EQ(rig.context.selectedSidebarItem(), QStringLiteral("History"));
    EXPECT_FALSE(rig.model->isSidebarWalkRunning());

    // Moving from step 3 to step 4 starts the walk and selects its first page at once, before any
    // tick.
    rig.model->next();
    EXPECT_EQ(storedStep(), 4);
    ASSERT_TRUE(rig.model->isSidebarWalkRunning());
    // The model asks its timer for a 2500 ms period. rig.timer is only set after the model has
    // made that timer.
    EXPECT_EQ(rig.timer->interval, 2500);
    EXPECT_EQ(rig.context.selectedSidebarItem(), QStringLiteral("AI Hardware"));
    EXPECT_FALSE(rig.model->isNextEnabled());
    // Next is disabled: pressing it does nothing.
    rig.model->next();
    EXPECT_EQ(storedStep(), 4);

    // These are the five pages after "AI Hardware", in walk order. The highlight index counts "AI
    // Hardware" as 0, so after tick i it reads i + 1.
    const QStringList expected = {"Performance Presets", "AI Models", "Sensors", "Memory", "Settings"};
    for (int i = 0; i < expected.size(); ++i) {
        rig.timer->fire();
        EXPECT_EQ(rig.context.selectedSidebarItem(), expected[i]) << i;
        EXPECT_EQ(rig.model->tourHighlightIndex(), i + 1);
        // Next becomes enabled only on the last page, "Settings" at index 5.
        EXPECT_EQ(rig.model->isNextEnabled(), i == expected.size() - 1) << i;
    }
    // It goes on, wrapping, and Next stays enabled.
    rig.timer->fire();
    EXPECT_EQ(rig.context.selectedSidebarItem(), QStringLiteral("AI Hardware"));
    EXPECT_EQ(rig.model->tourHighlightIndex(), 0);
    EXPECT_TRUE(rig.model->isNextEnabled());
    // A second tick after the wrap goes on to index 1, so the walk keeps cycling the same six
    // pages.
    rig.timer->fire();
    EXPECT_EQ(rig.context.selectedSidebarItem(), QStringLiteral("Performance Presets"));
}

TEST_F(TourTest, BackOnTheSidebarStepStopsTheWalkWherItIs) {
    openTour(4);
    ModelRig rig;
    // A model opened at stored step 4 starts the sidebar walk when it appears, with no next()
    // call.
    ASSERT_TRUE(rig.model->isSidebarWalkRunning());
    // Two ticks go from "AI Hardware" to "Performance Presets" to "AI Models".
    rig.timer->fire();
    rig.timer->fire();
    EXPECT_EQ(rig.context.selectedSidebarItem(), QStringLiteral("AI Models"));
    // Back stops the walk but keeps the page it reached selected.
    rig.model->back();
    EXPECT_EQ(storedStep(), 3);
    EXPECT_FALSE(rig.model->isSidebarWalkRunning());
    EXPECT_EQ(rig.context.selectedSidebarItem(), QStringLiteral("AI Models"));
    // Step 3 has no walk to wait for, so Next is enabled again.
    EXPECT_TRUE(rig.model->isNextEnabled());
    // A tick that was already on its way does nothing on another step.
    rig.model->tickSidebarWalk();
    EXPECT_EQ(rig.context.selectedSidebarItem(), QStringLiteral("AI Models"));
}

TEST_F(TourTest, PopoverWalkPostsItsNotificationsInOrder) {
    openTour(4);
    ModelRig rig;
    // The sidebar walk must reach its last page first, or next() on step 4 does nothing.
    rig.completeSidebarWalk();
    ASSERT_TRUE(rig.model->isNextEnabled());
    Posts posts;
    // Next from step 4 to step 5 stops the sidebar walk and starts the popover walk. That walk
    // opens the popover and shows tab 0 straight away.
    rig.model->next();
    EXPECT_EQ(storedStep(), 5);
    EXPECT_FALSE(rig.model->isSidebarWalkRunning());
    EXPECT_TRUE(rig.model->isPopoverWalkRunning());
    EXPECT_FALSE(rig.model->isNextEnabled());
    EXPECT_EQ(posts.names(), QStringList({"OpenPopover", "TourUpdatePopoverTab"}));
    EXPECT_EQ(posts.tabIndexes(), QList<int>({0}));

    // Tabs 1, 2, 3; then the close, right before tab 4; "Get Started" is enabled.
    posts.clear();
    for (int i = 0; i < 3; ++i) rig.popover()->tick();
    EXPECT_FALSE(rig.model->isNextEnabled());
    rig.popover()->tick();
    EXPECT_TRUE(rig.model->isNextEnabled());
    EXPECT_EQ(posts.names(), QStringList({"TourUpdatePopoverTab", "TourUpdatePopoverTab", "TourUpdatePopoverTab",
                                          "ClosePopover", "TourUpdatePopoverTab"}));
    EXPECT_EQ(posts.tabIndexes(), QList<int>({1, 2, 3, 4}));
    // The popover highlight follows the last tab sent, 4 here.
    EXPECT_EQ(rig.model->popoverHighlightIndex(), 4);

    // It goes on with 0, 1, ... and never closes the popover again.
    posts.clear();
    // Six more ticks wrap from tab 4 back to 0, giving 0 to 4 and then 0 again.
    for (int i = 0; i < 6; ++i) rig.popover()->tick();
    EXPECT_EQ(posts.tabIndexes(), QList<int>({0, 1, 2, 3, 4, 0}));
    EXPECT_FALSE(posts.names().contains(Notifications::ClosePopover));
    EXPECT_TRUE(rig.model->isNextEnabled());
}

TEST_F(TourTest, BackFromThePopoverStepClosesItAndRestartsTheSidebarWalk) {
    openTour(5);
    ModelRig rig;
    // One tick moves the popover on to tab 1, so back() is checked against a walk that has already
    // advanced.
    rig.popover()->tick();
    Posts posts;
    // Back to step 4 closes the popover and restarts the sidebar walk from "AI Hardware". Next
    // stays disabled until that walk finishes again.
    rig.model->back();
    EXPECT_EQ(storedStep(), 4);
    EXPECT_TRUE(posts.names().contains(Notifications::ClosePopover));
    EXPECT_FALSE(posts.names().contains(Notifications::OpenPopover));
    EXPECT_FALSE(rig.model->isPopoverWalkRunning());
    EXPECT_TRUE(rig.model->isSidebarWalkRunning());
    EXPECT_EQ(rig.context.selectedSidebarItem(), QStringLiteral("AI Hardware"));
    EXPECT_EQ(rig.model->tourHighlightIndex(), 0);
    EXPECT_FALSE(rig.model->isNextEnabled());
    // A popover tick arriving now finds another step and posts nothing.
    posts.clear();
    rig.popover()->tick();
    EXPECT_TRUE(posts.seen.isEmpty());
}

TEST_F(TourTest, OverlayGoingAwayStopsBothWalksAndClosesThePopover) {
    // At the popover step: the shell clears the flag and removes the overlay.
    {
        openTour(5);
        ModelRig rig;
        ASSERT_TRUE(rig.model->isPopoverWalkRunning());
        Posts posts;
        // Clearing the flag is how the shell dismisses the tour. The model reacts at once, while
        // it is still alive.
        Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
        EXPECT_FALSE(rig.model->isPopoverWalkRunning());
        EXPECT_FALSE(rig.model->isSidebarWalkRunning());
        EXPECT_TRUE(posts.names().contains(Notifications::ClosePopover));
        // The model is destroyed inside the block so none is alive when the second half starts.
        rig.model.reset();
    }
    // At the sidebar step, whatever the step: "ClosePopover" all the same.
    resetTourSettings();
    openTour(4);
    ModelRig rig;
    // This raw pointer stays valid only until rig.model.reset(), because the model owns the timer.
    ManualTimer* timer = rig.timer;
    ASSERT_TRUE(timer->isActive());
    bool activeAtEnd = true;
    timer->activeAtEnd = &activeAtEnd;  // the timer goes away with the model
    Posts posts;
    // Destroying the model stops the running sidebar timer and posts exactly one ClosePopover,
    // although no popover was opened on step 4.
    rig.model.reset();
    EXPECT_FALSE(activeAtEnd);
    EXPECT_EQ(posts.names(), QStringList({"ClosePopover"}));
}

TEST_F(TourTest, StartTourOnThePopoverStepGoesBackToTheFirstStep) {
    openTour(5);
    ModelRig rig;
    ASSERT_FALSE(rig.model->isNextEnabled());
    Posts posts;
    // What the dashboard does on "StartTour".
    openTour(0);
    // Writing step 0 and the flag to a live model on step 5 moves it to step 0. The popover
    // closes, its walk stops, and Next, disabled until then, is enabled again.
    EXPECT_EQ(rig.model->currentStep(), 0);
    EXPECT_TRUE(posts.names().contains(Notifications::ClosePopover));
    EXPECT_FALSE(rig.model->isPopoverWalkRunning());
    EXPECT_TRUE(rig.model->isNextEnabled());
    EXPECT_FALSE(rig.model->frame().showsBack);
}

TEST_F(TourTest, AReopenedOverlayResumesAtTheStoredStep) {
    // The tour is marked completed, yet it still opens when the flag is set, and it resumes at the
    // stored step rather than at 0.
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::OnboardingTourStep, 4);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, true);
    {
        ModelRig rig(false);
        // Fresh overlay-local state: Next enabled, no walk, until it appears.
        EXPECT_TRUE(rig.model->isNextEnabled());
        EXPECT_FALSE(rig.model->isSidebarWalkRunning());
        // appear() is what starts the walk for the stored step, here the sidebar walk of step 4.
        rig.model->appear();
        EXPECT_EQ(rig.model->currentStep(), 4);
        EXPECT_TRUE(rig.model->isSidebarWalkRunning());
        EXPECT_EQ(rig.context.selectedSidebarItem(), QStringLiteral("AI Hardware"));
        EXPECT_FALSE(rig.model->isNextEnabled());
    }
    // The flag is turned off before the step changes, so the write does not land on a shown tour.
    // Turning the flag on again then reopens the tour at step 5.
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
    Settings::shared().setValue(SettingKeys::OnboardingTourStep, 5);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, true);
    Posts posts;
    ModelRig rig;
    // Only the first two posts are checked: the popover opens and shows tab 0.
    EXPECT_EQ(posts.names().mid(0, 2), QStringList({"OpenPopover", "TourUpdatePopoverTab"}));
    EXPECT_TRUE(rig.model->isPopoverWalkRunning());
    EXPECT_FALSE(rig.model->isNextEnabled());
    // Other stored steps start nothing.
    for (int step : {0, 1, 2, 3}) {
        // Each pass resets the settings, so no stored step or flag from the previous pass remains.
        resetTourSettings();
        openTour(step);
        Posts quiet;
        ModelRig other;
        EXPECT_FALSE(other.model->isSidebarWalkRunning()) << step;
        EXPECT_FALSE(other.model->isPopoverWalkRunning()) << step;
        EXPECT_TRUE(other.model->isNextEnabled()) << step;
        EXPECT_TRUE(quiet.seen.isEmpty()) << step;
    }
}

TEST_F(TourTest, StoredStepOutsideTheTourReadsAsTheNearestStep) {
    // Pairs of stored step and step read back. Above the range reads as the last step (9 gives 5),
    // below it as the first (-3 gives 0), and a valid step as itself.
    const QList<QPair<int, int>> cases = {{9, 5}, {-3, 0}, {2, 2}};
    for (const auto& [stored, read] : cases) {
        Settings::shared().setValue(SettingKeys::OnboardingTourStep, stored);
        // The model is not appeared, so the clamping does not depend on appear().
        ModelRig rig(false);
        EXPECT_EQ(rig.model->currentStep(), read) << stored;
    }
}

TEST_F(TourTest, PersonaChoiceStoresTheRawValue) {
    ModelRig rig;
    // Nothing is stored yet, so the persona reads as the first one, "AI Engineer".
    EXPECT_EQ(rig.model->workspacePersona(), QStringLiteral("AI Engineer"));
    // The raw value is passed in and written unchanged.
    rig.model->chooseWorkspacePersona(QStringLiteral("Content Creator"));
    EXPECT_EQ(Settings::shared().stringValue(SettingKeys::WorkspacePersona), QStringLiteral("Content Creator"));
    // Only a persona's raw value is ever written.
    rig.model->chooseWorkspacePersona(QStringLiteral("Creator"));
    EXPECT_EQ(Settings::shared().stringValue(SettingKeys::WorkspacePersona), QStringLiteral("Content Creator"));
    // A stored value that is no persona reads as the first.
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("Wizard"));
    EXPECT_EQ(rig.model->workspacePersona(), QStringLiteral("AI Engineer"));
}

// ---- overlay ----

namespace {

// Puts a real OnboardingTourView over a 960 x 700 host kept off screen, so card positions match
// cardRectOf(). The last timer the view makes is kept for manual ticks. settle() runs before any
// check, so the view starts from its settled state.
struct Overlay {
    QWidget host;
    DashboardContext context;
    ManualTimer* timer = nullptr;
    OnboardingTourView* view = nullptr;
    Overlay() {
        host.resize(960, 700);
        host.setAttribute(Qt::WA_DontShowOnScreen);
        // The view reads the theme through the context; the model rig does not need one.
        context.themeManager = &ThemeManager::shared();
        view = new OnboardingTourView(context, nullptr, &host, [this] {
            auto t = std::make_unique<ManualTimer>();
            timer = t.get();
            return t;
        });
        view->setGeometry(host.rect());
        host.show();
        view->settle();
    }
    // Searches only the current step's view. It returns null when there is no step view or no
    // child of that name and type, which makes title() and body() return an empty string.
    template <typename T = QWidget>
    T* inStep(const QString& name) const {
        return view->stepView() ? view->stepView()->findChild<T*>(name) : nullptr;
    }
    QString title() const {
        auto* t = inStep<QLabel>(QStringLiteral("tourTitle"));
        return t ? t->text() : QString();
    }
    QString body() const {
        auto* b = inStep<tour::SpacedText>(QStringLiteral("tourBody"));
        return b ? b->text() : QString();
    }
    QList<tour::PersonaCard*> cards() const {
        return view->stepView() ? view->stepView()->findChildren<tour::PersonaCard*>() : QList<tour::PersonaCard*>();
    }
};

}  // namespace

TEST_F(TourTest, FirstOpeningShowsStepZeroOnADimmedBackdrop) {
    openTour();
    Overlay o;
    EXPECT_DOUBLE_EQ(o.view->backdropOpacity(), 0.75);
    // The card is 520 x 380 with no offset, so it sits at ((960 - 520) / 2, (700 - 380) / 2) =
    // (220, 160).
    EXPECT_EQ(o.view->cardRect(), QRect(220, 160, 520, 380));
    const QRgb accent = argb(AppTheme(AppTheme::Standard).accentColor());
    // Capsules of other steps are white at alpha 38. Only the current step's capsule takes the
    // accent.
    const QRgb dim = qRgba(255, 255, 255, 38);
    EXPECT_EQ(argb(o.view->capsuleColors()), QList<QRgb>({accent, dim, dim, dim, dim, dim}));
    EXPECT_FALSE(o.view->backButton()->isVisible());
    EXPECT_TRUE(o.view->skipButton()->isVisible());
    EXPECT_TRUE(o.view->nextButton()->isEnabled());
    EXPECT_EQ(o.view->nextButton()->text(), QStringLiteral("Next"));
    // On the Standard accent the label is opaque white.
    EXPECT_EQ(argb(o.view->nextButton()->textColor()), qRgba(255, 255, 255, 255));
    EXPECT_EQ(o.view->skipButton()->text(), QStringLiteral("Skip"));
    EXPECT_EQ(o.title(), QStringLiteral("Welcome to Vigilometer"));
    // The dimmed backdrop takes every click.
    EXPECT_TRUE(o.view->mask().isEmpty());
}

TEST_F(TourTest, EveryStepShowsItsTitleAndBody) {
    const QList<QPair<QString, QString>> texts = {
        {"Welcome to Vigilometer",
         "Your state-of-the-art system co-pilot. Tailored profiles, instant cache cleaners, and real-time hardware "
         "metrics optimized for the way you work."},
        {"Workspace Personas", "Adjust sidebar navigation and optimization tools to fit your specific workflow:"},
        {"Performance Profiles",
         "Instantly prioritize compile, render, or gaming workloads. Vigilometer temporarily scales back background "
         "services, suspends inactive helpers, and optimizes unified memory."},
        {"Clean Cache Sweepers",
         "Prune space-hogging build directories, compiler registries, game shaders, and video render files with a "
         "single click. Keep your MacBook clean and performant."},
        {"Interactive Navigation Tour",
         "Vigilometer is now cycling through your sidebar menus on the left. Notice the green/blue pulsating highlights "
         "guiding you through the sections:"},
        {"Menu Bar Quick Control",
         "Access Vigilometer instantly from anywhere in macOS using the system menu bar icon. The compact window is "
         "perfect for quick adjustments:"},
    };
    // Expected body line spacing, indexed by step; step 1 uses 0.
    const QList<int> spacing = {3, 0, 3, 3, 2, 2};
    openTour();
    Overlay o;
    for (int step = 0; step < 6; ++step) {
        // Step 0 is checked as it opens. Each later step is reached by clicking Next and settling.
        if (step > 0) {
            // Next on step 4 stays disabled until the sidebar walk ends, so five ticks come before
            // the click that leads to step 5.
            if (step == 5) {
                for (int i = 0; i < 5; ++i) o.timer->fire();
            }
            o.view->nextButton()->click();
            o.view->settle();
        }
        EXPECT_EQ(o.view->model().currentStep(), step);
        EXPECT_EQ(o.title(), texts[step].first) << step;
        EXPECT_EQ(o.body(), texts[step].second) << step;
        EXPECT_EQ(o.inStep<tour::SpacedText>(QStringLiteral("tourBody"))->lineSpacing(), spacing[step]) << step;
        // The capsule of the current step shows the accent.
        EXPECT_EQ(o.view->capsuleColors()[step], AppTheme(AppTheme::Standard).accentColor()) << step;
        EXPECT_EQ(o.view->cardRect(), cardRectOf(step)) << step;
    }
    EXPECT_EQ(o.view->nextButton()->text(), QStringLiteral("Get Started"));
    EXPECT_FALSE(o.view->skipButton()->isVisible());
    EXPECT_TRUE(o.view->backButton()->isVisible());
}

TEST_F(TourTest, StepsCarryTheirSymbolsBadgesChipsAndGuideRows) {
    // Opening at step 2 and clicking Next twice covers steps 2, 3 and 4 in one overlay.
    openTour(2);
    Overlay o;
    auto* symbol = o.inStep<kit::SymbolView>(QStringLiteral("tourSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->symbolName(), QStringLiteral("cpu.fill"));
    EXPECT_EQ(symbol->pointSize(), 32);
    EXPECT_EQ(symbol->color(), kit::orange());
    QStringList badges;
    for (auto* b : o.view->stepView()->findChildren<tour::PresetMiniBadge*>()) badges << b->title();
    EXPECT_EQ(badges, QStringList({"Compile Max", "Creative Max", "Game Mode"}));
    EXPECT_EQ(o.inStep<QLabel>(QStringLiteral("hintText"))->text(),
              QStringLiteral("Toggle profiles directly from the macOS status bar menu."));

    o.view->nextButton()->click();
    o.view->settle();
    QStringList chips;
    // Only Pill children named "cacheChip" are counted, in the order findChildren returns them.
    for (auto* c : o.view->stepView()->findChildren<kit::Pill*>(QStringLiteral("cacheChip"))) chips << c->label()->text();
    EXPECT_EQ(chips, QStringList({"npm", "Cargo", "DaVinci", "Ollama", "Steam"}));
    EXPECT_EQ(o.inStep<kit::SymbolView>(QStringLiteral("tourSymbol"))->symbolName(), QStringLiteral("trash.circle.fill"));

    o.view->nextButton()->click();
    o.view->settle();
    QStringList rows;
    for (auto* r : o.view->stepView()->findChildren<tour::MenuGuideRow*>()) rows << r->title();
    EXPECT_EQ(rows, QStringList({"AI-First Suite", "System Monitors", "Preferences & System Info"}));
    EXPECT_EQ(o.view->stepView()->findChildren<tour::MenuGuideRow*>()[1]->description()->text(),
              QStringLiteral("Track sensors, memory pressure, fan speed, power draw, & network."));

    // These ticks finish the sidebar walk so that the click reaches step 5.
    for (int i = 0; i < 5; ++i) o.timer->fire();
    o.view->nextButton()->click();
    o.view->settle();
    rows.clear();
    for (auto* r : o.view->stepView()->findChildren<tour::MenuGuideRow*>()) rows << r->title();
    EXPECT_EQ(rows, QStringList({"Status Bar Telemetry", "One-Click Optimization", "Instant Thermal Controls"}));
    EXPECT_EQ(o.inStep<kit::SymbolView>(QStringLiteral("tourSymbol"))->color(),
              AppTheme(AppTheme::Standard).accentColor());
}

TEST_F(TourTest, NextOnStepThreeClearsTheBackdropAndMovesTheCard) {
    openTour(3);
    Overlay o;
    // The checks just after the click, before settle(), show that the walk starts at once. The
    // backdrop fade and the card move are still animating.
    o.view->nextButton()->click();
    // At once: the sidebar walk has selected its first page and Next is greyed out.
    EXPECT_EQ(o.context.selectedSidebarItem(), QStringLiteral("AI Hardware"));
    EXPECT_FALSE(o.view->nextButton()->isEnabled());
    // A disabled Next keeps its white label but at alpha 128.
    EXPECT_EQ(argb(o.view->nextButton()->textColor()), qRgba(255, 255, 255, 128));
    // The backdrop fades to clear.
    o.view->settle();
    EXPECT_DOUBLE_EQ(o.view->backdropOpacity(), 0.0);
    // The base 250 = (960 - 460) / 2 and 180 = (700 - 340) / 2, plus step 4's offset of (240,
    // 140), giving (490, 320).
    EXPECT_EQ(o.view->cardRect(), QRect(250 + 240, 180 + 140, 460, 340));
    // Clicks outside the card now reach the dashboard underneath.
    EXPECT_FALSE(o.view->mask().isEmpty());
    // The point (100, 100) lies left of and above the card, which starts at (490, 320), so it
    // passes through to the dashboard.
    EXPECT_FALSE(o.view->mask().contains(QPoint(100, 100)));
    EXPECT_TRUE(o.view->mask().contains(o.view->cardRect().center()));
    // Five ticks end the walk on "Settings", which enables Next again.
    for (int i = 0; i < 5; ++i) o.timer->fire();
    EXPECT_EQ(o.context.selectedSidebarItem(), QStringLiteral("Settings"));
    EXPECT_TRUE(o.view->nextButton()->isEnabled());
    // Back to a dimmed step: the whole window takes clicks again.
    o.view->backButton()->click();
    o.view->settle();
    EXPECT_DOUBLE_EQ(o.view->backdropOpacity(), 0.75);
    EXPECT_TRUE(o.view->mask().isEmpty());
}

TEST_F(TourTest, PersonaCardsShowExactlyOneSelected) {
    openTour(1);
    Overlay o;
    auto cards = o.cards();
    ASSERT_EQ(cards.size(), 4);
    QStringList titles, icons;
    for (auto* c : cards) {
        titles << c->title();
        icons << c->icon();
    }
    EXPECT_EQ(titles, QStringList({"AI Engineer", "Developer", "Creator", "Gamer"}));
    EXPECT_EQ(icons, QStringList({"brain", "terminal", "slider.horizontal.3", "gamecontroller"}));
    const QColor accent = AppTheme(AppTheme::Standard).accentColor();
    // No stored persona: "AI Engineer".
    EXPECT_TRUE(cards[0]->isSelectedCard());
    EXPECT_EQ(cards[0]->fillColor(), accent);
    EXPECT_EQ(cards[0]->symbolColor(), QColor(255, 255, 255));
    EXPECT_EQ(cards[0]->titleColor(), QColor(255, 255, 255));
    EXPECT_EQ(cards[0]->borderColor(), accent);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(cards[i]->isSelectedCard());
        // Unselected cards use a white fill at alpha 10 and a white border at alpha 26.
        EXPECT_EQ(argb(cards[i]->fillColor()), qRgba(255, 255, 255, 10));
        EXPECT_EQ(argb(cards[i]->borderColor()), qRgba(255, 255, 255, 26));
        EXPECT_EQ(cards[i]->titleColor(), kit::primaryLabel());
        // An unselected card draws its symbol in its own colour.
        EXPECT_EQ(cards[i]->symbolColor(), cards[i]->color());
    }
    EXPECT_EQ(cards[1]->color(), kit::yellow());
    EXPECT_EQ(cards[2]->color(), kit::pink());
    EXPECT_EQ(cards[3]->color(), kit::cyan());

    // Each entry is the card pressed and the value stored, which can differ from the card's title:
    // "Creator" stores "Content Creator". Pressing the same card twice keeps it selected.
    const QList<QPair<int, QString>> presses = {{2, "Content Creator"}, {2, "Content Creator"}, {3, "Gamer"},
                                                {1, "Software Developer"}, {0, "AI Engineer"}};
    for (const auto& [index, stored] : presses) {
        cards[index]->click();
        EXPECT_EQ(Settings::shared().stringValue(SettingKeys::WorkspacePersona), stored);
        // Counts the selected cards so that exactly one is selected after each press.
        int selected = 0;
        for (int i = 0; i < 4; ++i) {
            selected += cards[i]->isSelectedCard();
            EXPECT_EQ(cards[i]->isSelectedCard(), i == index) << stored.toStdString();
        }
        EXPECT_EQ(selected, 1);
    }
    // The tour leaves the selected page alone.
    EXPECT_EQ(o.context.selectedSidebarItem(), QString());

    // A theme change recolours the "AI Engineer" card at once.
    ThemeManager::shared().setCurrentTheme(AppTheme::Cyberpunk);
    // The card list is fetched again. Only the "AI Engineer" card is checked to follow the new
    // theme's accent.
    EXPECT_EQ(o.cards()[0]->color(), AppTheme(AppTheme::Cyberpunk).accentColor());
}

TEST_F(TourTest, WelcomeLogoFallsBackToTheShieldSymbolAndPulsesWhileShown) {
    openTour();
    {
        Overlay o;
        // QPointer turns null when the logo is deleted. Later checks can then tell whether leaving
        // the step destroyed it.
        QPointer<tour::TourLogo> logo = o.inStep<tour::TourLogo>(QStringLiteral("tourLogo"));
        ASSERT_NE(logo, nullptr);
        EXPECT_FALSE(logo->showsFallbackSymbol());
        EXPECT_TRUE(logo->isPulsing());
        // Waits up to 5000 ms for the pulse to scale the logo above 1.0. The scale must never go
        // past 1.15.
        EXPECT_TRUE(test::waitUntil([&] { return logo->logoScale() > 1.0; }, 5000));
        EXPECT_LE(logo->logoScale(), 1.15);
        // Leaving the step stops the pulse.
        o.view->nextButton()->click();
        ASSERT_TRUE(logo);
        EXPECT_TRUE(logo->isPulsing());  // still sliding out
        o.view->settle();
        // The new step has no logo, and the old one, if still alive, has stopped pulsing.
        EXPECT_EQ(o.inStep<tour::TourLogo>(QStringLiteral("tourLogo")), nullptr);
        EXPECT_TRUE(!logo || !logo->isPulsing());
        // Delivers pending deleteLater() deletions so the old logo is actually destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(logo);
    }
    resetTourSettings();
    openTour();
    // A source that returns a null pixmap for every size and scale makes the logo fall back to its
    // symbol.
    tour::TourLogo::setSource([](int, qreal) { return QPixmap(); });
    Overlay o;
    auto* logo = o.inStep<tour::TourLogo>(QStringLiteral("tourLogo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->showsFallbackSymbol());
    EXPECT_TRUE(logo->isPulsing());
    // The step view is saved at 520 x 287 on a dark background.
    test::saveSnapshot(o.view->stepView(), QStringLiteral("tour_welcome_without_logo"), QSize(520, 287),
                       QColor(20, 22, 30));
}

TEST_F(TourTest, GuideDescriptionsStopAfterTwoLines) {
    const QFont font = kit::systemFont(10);
    const QString longText = QStringLiteral(
        "Explore detailed hardware specs, configure autostart and updates, and read every sensor the machine "
        "offers, one after another, for as long as the line goes on.");
    // Wraps the text to 200 px with at most 2 lines. The second line must end in an ellipsis,
    // U+2026, and still fit in 200 px.
    const QStringList lines = tour::wrappedLines(longText, font, 200, 2);
    ASSERT_EQ(lines.size(), 2);
    // The first line is an unchanged start of the text.
    EXPECT_TRUE(longText.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[1]), 200);
    // Short texts are left alone; without a limit every line shows.
    EXPECT_EQ(tour::wrappedLines(QStringLiteral("Short."), font, 200, 2), QStringList({"Short."}));
    // Without the limit the same text needs more than two lines, so the limit above really cut it
    // short.
    EXPECT_GT(tour::wrappedLines(longText, font, 200).size(), 2);
    EXPECT_TRUE(tour::wrappedLines(QString(), font, 200, 2).isEmpty());
}

TEST_F(TourTest, FactoryBuildsTheOverlayOnTheShellsPopoverWalk) {
    QWidget host;
    // The popover step exists on the host before the factory runs, and the model is expected to
    // drive that same object.
    auto* step = new TourPopoverStep(&host);
    DashboardContext context;
    QWidget* overlay = makeOnboardingTourOverlay(context, &host);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &host);
    auto* tourView = qobject_cast<OnboardingTourView*>(overlay);
    ASSERT_NE(tourView, nullptr);
    EXPECT_EQ(tourView->model().popoverStep(), step);
}

namespace {

// The dashboard on its History page at 960 x 700, shown (off screen) with the
// tools it would run answered by the recording runner.
struct ShownDashboard {
    // Members are initialised in declaration order, so the fake runner is installed before the
    // shell is built.
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    SettingsView shell{&ThemeManager::shared(), nullptr, QStringLiteral("History")};
    ShownDashboard() {
        shell.setAttribute(Qt::WA_DontShowOnScreen);
        shell.resize(960, 700);
        shell.show();
    }
};

}  // namespace

TEST_F(TourTest, DashboardOpensTheTourAndSkipTakesItAway) {
    // No stored settings: the dashboard opens with the tour at step 0.
    ShownDashboard dashboard;
    SettingsView& shell = dashboard.shell;
    // With nothing stored, building the shell creates the overlay, and its model has already
    // appeared.
    auto* tourView = qobject_cast<OnboardingTourView*>(shell.tourOverlay());
    ASSERT_NE(tourView, nullptr);
    EXPECT_EQ(tourView->parentWidget(), &shell);
    EXPECT_EQ(tourView->geometry(), QRect(0, 0, 960, 700));
    EXPECT_TRUE(tourView->model().hasAppeared());
    EXPECT_EQ(tourView->model().popoverStep(), shell.tourPopoverStep());
    EXPECT_EQ(tourView->model().currentStep(), 0);
    EXPECT_FALSE(tourView->backButton()->isVisible());

    // Through the Personas step, a card press reshapes the sidebar at once.
    tourView->nextButton()->click();
    tourView->settle();
    auto cards = tourView->stepView()->findChildren<tour::PersonaCard*>();
    ASSERT_EQ(cards.size(), 4);
    // Card 3 is "Gamer". Pressing it changes the sidebar's first header at once but keeps
    // "History" selected.
    cards[3]->click();
    EXPECT_EQ(shell.sectionHeaders().first()->text(), QStringLiteral("GAMER SUITE"));
    EXPECT_EQ(shell.selectedSidebarItem(), QStringLiteral("History"));

    // "StartTour" goes back to the first step on the same overlay.
    tourView->nextButton()->click();
    // StartTour returns the existing overlay to step 0 instead of making a new one.
    NotificationCenter::defaultCenter().post(Notifications::StartTour);
    EXPECT_EQ(shell.tourOverlay(), tourView);
    EXPECT_EQ(tourView->model().currentStep(), 0);

    // Skip: completed, and the overlay goes once its fade has run.
    QPointer<OnboardingTourView> gone = tourView;
    // The shell drops its overlay pointer at once, but the widget is deleted only after its fade.
    // The wait keeps delivering deferred deletions until the QPointer is null.
    tourView->skipButton()->click();
    EXPECT_TRUE(Settings::shared().boolValue(SettingKeys::HasCompletedOnboardingTour));
    EXPECT_EQ(shell.tourOverlay(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
    }));
}

namespace {

// The walks' period, shortened for one test.
struct ShortWalks {
    // Sets the walk period for as long as this object lives. The destructor writes 0 back so later
    // tests do not run with the short period.
    explicit ShortWalks(int ms) { TourPopoverStep::setWalkIntervalMs(ms); }
    ~ShortWalks() { TourPopoverStep::setWalkIntervalMs(0); }
};

}  // namespace

TEST_F(TourTest, AStoredStepPastTheLastShowsTheLastStepWithItsPopoverWalk) {
    // A 20 ms period lets the popover walk reach its last tab well within the 3000 ms wait below.
    ShortWalks walks(20);
    auto& s = Settings::shared();
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    // Step 9 is past the last step, so it reads as step 5.
    s.setValue(SettingKeys::OnboardingTourStep, 9);
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    Posts posts;
    ShownDashboard dashboard;
    SettingsView& shell = dashboard.shell;
    auto* tourView = qobject_cast<OnboardingTourView*>(shell.tourOverlay());
    ASSERT_NE(tourView, nullptr);
    tourView->settle();
    // The card of the last step, and with it the walk of the last step: the
    // popover opens on its first tab and "Get Started" waits for the walk.
    auto* title = tourView->stepView()->findChild<QLabel*>(QStringLiteral("tourTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Menu Bar Quick Control"));
    EXPECT_EQ(tourView->nextButton()->text(), QStringLiteral("Get Started"));
    EXPECT_FALSE(tourView->nextButton()->isEnabled());
    EXPECT_EQ(posts.names().mid(0, 2), QStringList({"OpenPopover", "TourUpdatePopoverTab"}));
    EXPECT_TRUE(shell.tourPopoverStep()->isRunning());
    // Waits for the walk to reach tab 4, which enables "Get Started".
    ASSERT_TRUE(test::waitUntil([&] { return tourView->nextButton()->isEnabled(); }, 3000));
    EXPECT_EQ(posts.tabIndexes().mid(0, 5), QList<int>({0, 1, 2, 3, 4}));
    // ClosePopover is posted only once, just before tab 4, as in the manual-timer test.
    EXPECT_EQ(posts.names().count(QStringLiteral("ClosePopover")), 1);
}

TEST_F(TourTest, EveryStepFitsItsCard) {
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        resetTourSettings();
        openTour(step);
        Overlay o;
        test::spinFor(30);  // a few passes of the event loop, as on screen
        o.view->settle();
        auto* card = o.view->findChild<QWidget*>(QStringLiteral("tourCard"));
        auto* divider = o.view->findChild<QWidget*>(QStringLiteral("tourDivider"));
        ASSERT_NE(card, nullptr);
        ASSERT_NE(divider, nullptr);
        EXPECT_EQ(card->size(), step >= 4 ? QSize(460, 340) : QSize(520, 380));
        // The capsule strip is inset 30 px on each side, starts 24 px from the top and is 4 px
        // high. Content must start 8 px below it.
        const QRect capsules(30, 24, card->width() - 60, 4);
        const QRect line = divider->geometry();
        QWidget* view = o.view->stepView();
        ASSERT_NE(view, nullptr);
        int shown = 0;
        for (QWidget* w : view->findChildren<QWidget*>()) {
            // Hidden and zero-sized widgets take no space, so they are skipped.
            if (!w->isVisibleTo(view) || w->size().isEmpty()) continue;
            ++shown;
            // Maps the widget's origin into card coordinates, because it may sit several parents
            // deep.
            const QRect r(w->mapTo(card, QPoint(0, 0)), w->size());
            const std::string name = (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                 : w->objectName())
                                         .toStdString();
            // Inside the card, clear of the capsules above and of the divider below.
            EXPECT_TRUE(card->rect().contains(r)) << name;
            EXPECT_GE(r.top(), capsules.bottom() + 8) << name;
            EXPECT_LE(r.bottom(), line.top() - 8) << name;
            // Nothing is squeezed below the height it needs.
            const int needed = w->hasHeightForWidth()  ? w->heightForWidth(w->width())
                               : w->minimumHeight() > 0 ? w->minimumHeight()
                                                        : w->minimumSizeHint().height();
            EXPECT_GE(w->height(), needed) << name;
        }
        // At least three visible children must be shown, so a step view that laid out nothing
        // cannot pass.
        EXPECT_GE(shown, 3);
        if (auto* symbol = o.inStep<kit::SymbolView>(QStringLiteral("tourSymbol"))) {
            const QRect r(symbol->mapTo(card, QPoint(0, 0)), symbol->size());
            // The symbol must also stay clear of the 8 px gap below the capsule strip.
            EXPECT_FALSE(r.intersects(capsules.adjusted(0, 0, 0, 8)));
        }
        const auto rows = view->findChildren<tour::MenuGuideRow*>();
        if (!rows.isEmpty()) {
            ASSERT_EQ(rows.size(), 3);
            // Each description shows in full.
            for (auto* row : rows) EXPECT_FALSE(row->description()->displayedLines().join(' ').endsWith(QChar(0x2026)));
            const QRect last(rows.last()->mapTo(card, QPoint(0, 0)), rows.last()->size());
            EXPECT_LE(last.bottom(), line.top() - 8);
        }
        test::saveSnapshot(card, QStringLiteral("tour_card_step_%1").arg(step), card->size(), QColor(20, 22, 30));
    }
}

TEST_F(TourTest, BackMovesTheCardWithoutOvershootAndNextWithALittle) {
    // The curves: Back's stays at or below its target all the way and only
    // rises; Next's passes the target before it settles.
    const QEasingCurve back = tour::cardSpring(false);
    const QEasingCurve next = tour::cardSpring(true);
    // The previous value starts at 0, which matches each curve's value at progress 0.
    double backMax = 0, nextMax = 0, previous = 0;
    bool rising = true;
    // Samples both curves at 1001 points, from progress 0 to 1 in steps of 0.001.
    for (int i = 0; i <= 1000; ++i) {
        const double p = i / 1000.0;
        const double v = back.valueForProgress(p);
        backMax = std::max(backMax, v);
        if (v < previous) rising = false;
        previous = v;
        nextMax = std::max(nextMax, next.valueForProgress(p));
    }
    EXPECT_LE(backMax, 1.0);
    EXPECT_TRUE(rising);
    // Next's curve must overshoot its target by more than 1%.
    EXPECT_GT(nextMax, 1.01);
    EXPECT_DOUBLE_EQ(back.valueForProgress(0.0), 0.0);
    EXPECT_DOUBLE_EQ(back.valueForProgress(1.0), 1.0);
    EXPECT_DOUBLE_EQ(next.valueForProgress(1.0), 1.0);

    // On screen, frame by frame: Back from step 4 to step 3 moves every edge
    // of the card from where it was to its new place and never beyond.
    openTour(4);
    Overlay o;
    // The card animation is looked up by name so the test can pause it and scrub through its
    // frames.
    auto* motion = o.view->findChild<QVariantAnimation*>(QStringLiteral("tourCardMotion"));
    ASSERT_NE(motion, nullptr);
    auto between = [](int v, int a, int b) { return std::min(a, b) <= v && v <= std::max(a, b); };
    // Pauses the running card animation and steps through its duration in 10 ms steps. Each edge
    // of cardRect() outside the range between its start and end position counts once per frame.
    // Finally it jumps to the end and checks that the card lands on the target.
    auto frames = [&](const QRect& from, const QRect& to) {
        EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
        motion->pause();
        int beyond = 0;
        for (int t = 0; t <= motion->duration(); t += 10) {
            motion->setCurrentTime(t);
            const QRect r = o.view->cardRect();
            beyond += !between(r.left(), from.left(), to.left()) + !between(r.top(), from.top(), to.top()) +
                      !between(r.right(), from.right(), to.right()) + !between(r.bottom(), from.bottom(), to.bottom());
        }
        motion->setCurrentTime(motion->duration());
        EXPECT_EQ(o.view->cardRect(), to);
        return beyond;
    };
    o.view->backButton()->click();
    // A count of zero means no edge ever passed its target during Back.
    EXPECT_EQ(frames(cardRectOf(4), cardRectOf(3)), 0);
    o.view->settle();
    // Next from step 3 to step 4 swings a little past the new place.
    o.view->nextButton()->click();
    // A nonzero count shows that at least one edge swung past its new place.
    EXPECT_GT(frames(cardRectOf(3), cardRectOf(4)), 0);
}

// The accent-filled "Next" button and a selected persona card keep a white
// label where it reads on the theme's accent and take black where it does not.
TEST_F(TourTest, LabelsOnTheAccentReadUnderEveryTheme) {
    const QColor white(255, 255, 255), black(0, 0, 0);
    // Each row gives the label colour expected on the accent: white for Standard and Light, black
    // for the other three themes.
    const struct {
        AppTheme::Kind theme;
        const char* name;
        QColor next;
    } rows[] = {
        {AppTheme::Standard, "Standard", white}, {AppTheme::Cyberpunk, "Cyberpunk", black},
        {AppTheme::Nordic, "Nordic", black},     {AppTheme::Ink, "Ink", black},
        {AppTheme::Light, "Light", white},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ThemeManager::shared().setCurrentTheme(row.theme);
        // The tour is opened after the theme change, so the view is built under the row's theme.
        openTour();
        Overlay o;
        test::spinFor(40);
        ASSERT_NE(o.view->nextButton(), nullptr);
        EXPECT_EQ(o.view->nextButton()->text(), QStringLiteral("Next"));
        EXPECT_EQ(o.view->nextButton()->textColor(), row.next);
        o.view->nextButton()->click();
        o.view->settle();
        const QList<tour::PersonaCard*> cards = o.cards();
        ASSERT_FALSE(cards.isEmpty());
        tour::PersonaCard* aiEngineer = cards[0];
        EXPECT_EQ(aiEngineer->title(), QStringLiteral("AI Engineer"));
        // Once selected, the "AI Engineer" card's title must take the same colour as Next's label.
        aiEngineer->click();
        test::spinFor(40);
        EXPECT_TRUE(aiEngineer->isSelectedCard());
        EXPECT_EQ(aiEngineer->titleColor(), row.next);
        test::saveSnapshot(&o.host, QStringLiteral("tour_colours_%1").arg(QLatin1String(row.name)), QSize(960, 700));
    }
    // Restores the shared theme for the tests that follow.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}
