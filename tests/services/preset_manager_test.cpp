/*
 * Tests PresetManager: applyPreset runs a preset's routine of shell lines through the command
 * runner, emits status text, the executing flag and a battery notice, then calls the completion
 * callback. ScriptedShell installs a fake runner that answers /bin/zsh lines from a map, Recorder
 * stores every value the signals announce, and applyAndWait blocks on the callback for up to ten
 * seconds. The manager is one shared instance, so the routine table disconnects everything from it
 * after each case. Battery text is built from a power-source layer that a test can replace.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>

#include "platform/power_sources.h"
#include "services/PresetManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

// An em dash, U+2014, joins the preset name and the detail in each final status line, e.g. "Eco
// Dev active — no background daemons found running".
const QString kDash = QString(QChar(0x2014));
QString dashed(const char* before, const char* after) {
    return QString::fromUtf8(before) + " " + kDash + " " + QString::fromUtf8(after);
}

// Answers shell lines from a script. Searches not in the script match nothing
// (status 1, as pgrep does); other lines succeed silently.
struct ScriptedShell {
    // The fake runner is installed as soon as the struct is built, before any answer is added.
    std::shared_ptr<test::FakeCommandRunner> fake = test::FakeCommandRunner::install();
    QMap<QString, CommandResult> answers;

    ScriptedShell() {
        // The shell line is argument 1 of the /bin/zsh call; a scripted line returns its answer,
        // an unscripted pgrep line gives empty output with status 1 so its search finds nothing,
        // and any other line succeeds with empty output.
        fake->respond([](const QString& p, const QStringList&) { return p == "/bin/zsh"; },
                      [this](const CommandRequest& r) {
                          const QString line = r.arguments.value(1);
                          if (answers.contains(line)) return answers.value(line);
                          return line.startsWith("pgrep ") ? test::FakeCommandRunner::result("", 1)
                                                           : test::FakeCommandRunner::result("");
                      });
    }
    void answer(const QString& line, const QString& out, int status = 0) {
        answers.insert(line, test::FakeCommandRunner::result(out, status));
    }
    // Every shell line and every other program started, in order.
    QStringList issued() const {
        QStringList out;
        for (const auto& c : fake->calls())
            out << (c.program == "/bin/zsh" ? c.arguments.value(1) : c.program + " " + c.arguments.join(' '));
        return out;
    }
};

struct Recorder {
    QStringList statuses;
    QList<bool> executing;
    int batteryNotices = 0;
    // The lambdas capture the manager and this recorder by reference, so these connections must be
    // removed before the recorder goes out of scope.
    explicit Recorder(PresetManager& m) {
        QObject::connect(&m, &PresetManager::currentStatusChanged, [&] { statuses << m.currentStatus(); });
        QObject::connect(&m, &PresetManager::isExecutingChanged, [&] { executing << m.isExecuting(); });
        QObject::connect(&m, &PresetManager::batteryStatusChanged, [&] { ++batteryNotices; });
    }
};

// Returns once the callback has run, so every command and signal of the routine has been seen.
void applyAndWait(PresetManager& m, PerformancePreset p) {
    bool done = false;
    m.applyPreset(p, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 10000));
}

struct RoutineCase {
    const char* name;
    PerformancePreset preset;
    QMap<QString, QPair<QString, int>> answers;  // line -> output, status
    QStringList commands;
    QStringList statuses;  // after the "Initializing" line
};

}  // namespace

// The own pid is fed into one search's output to show the manager never pauses the test process
// itself.
TEST(PresetRoutines, StepsStatusLinesAndCommandsInOrder) {
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QString keepAwake = PresetManager::kKeepAwakeLine;
    const QList<RoutineCase> cases = {
        {"inference max", PerformancePreset::inferenceMax, {}, {"purge"},
         {"Reclaiming inactive memory caches...", dashed("Inference Max active", "disk caches purged via system purge")}},
        {"inference max, purge refused", PerformancePreset::inferenceMax,
         {{"purge", {"purge: cannot drop the page cache\n", 1}}}, {"purge"},
         {"Reclaiming inactive memory caches...",
          "Error: Command [purge] failed (1): purge: cannot drop the page cache"}},
        {"local training, keep-awake fails", PerformancePreset::localTraining,
         {{keepAwake, {"caffeinate: no login manager", 1}}, {PresetManager::kCompilerSearch, {"311\n312\n", 0}}},
         {keepAwake, PresetManager::kCompilerSearch, "renice -n -5 -p 311", "renice -n -5 -p 312"},
         {"Preventing system idle sleep...", "Boosting compiler process priority...",
          dashed("Local Training active", "sleep blocked, compiler priority raised")}},
        {"compile max, nothing running", PerformancePreset::compileMax, {},
         {keepAwake, PresetManager::kDaemonSearch, PresetManager::kBuildToolSearch},
         {"Initializing Compile Max mode...", "Pausing background model servers & database daemons...",
          "Boosting compiler threads priority...",
          dashed("Compile Max active", "compilers prioritized, background services paused")}},
        {"compile max, blank lines, junk, guarded and odd ids", PerformancePreset::compileMax,
         {{PresetManager::kDaemonSearch,
           {"4242\n\n   \nnot-a-pid\n+17\n0\n1\n-5\n12abc\n" + own + "\n99999999999999999999\n 808 \n", 0}},
          {"kill -STOP 4242", {"kill: (4242) - No such process", 1}},
          {PresetManager::kBuildToolSearch, {"31", 0}}},
         {keepAwake, PresetManager::kDaemonSearch, "kill -STOP 4242", "kill -STOP 17", "kill -STOP 808",
          PresetManager::kBuildToolSearch, "renice -n -8 -p 31"},
         {"Initializing Compile Max mode...", "Pausing background model servers & database daemons...",
          "Boosting compiler threads priority...",
          dashed("Compile Max active", "compilers prioritized, background services paused")}},
        {"creative max goes on after a failed purge", PerformancePreset::creativeMax,
         {{"purge", {"denied", 1}}, {PresetManager::kBackgroundSearch, {"50\n51", 0}},
          {PresetManager::kRenderEngineSearch, {"60\n", 0}}},
         {"purge", keepAwake, PresetManager::kBackgroundSearch, "kill -STOP 50", "kill -STOP 51",
          PresetManager::kRenderEngineSearch, "renice -n -8 -p 60"},
         {"Initializing Creative Max mode...", "Pausing background compilers & docker daemons...",
          "Prioritizing creative render engines...",
          dashed("Creative Max active", "render engines prioritized, caches purged")}},
        {"game mode", PerformancePreset::gameMode, {{PresetManager::kFullPauseSearch, {"70\n71\n", 0}}},
         {PresetManager::kFullPauseSearch, "kill -STOP 70", "kill -STOP 71", "purge"},
         {"Initializing Game Mode...", "Pausing all background development & AI servers...",
          dashed("Game Mode active", "RAM purged, background tasks suspended")}},
        {"eco dev, nothing found", PerformancePreset::ecoDev, {}, {PresetManager::kDaemonSearch},
         {"Detecting background AI and database processes...",
          dashed("Eco Dev active", "no background daemons found running")}},
        {"eco dev, blank output with success", PerformancePreset::ecoDev,
         {{PresetManager::kDaemonSearch, {" \n \n", 0}}}, {PresetManager::kDaemonSearch},
         {"Detecting background AI and database processes...",
          dashed("Eco Dev active", "no background daemons found running")}},
        {"eco dev counts every pause issued, failed ones too", PerformancePreset::ecoDev,
         {{PresetManager::kDaemonSearch, {"81\n82\n83\n", 0}}, {"kill -STOP 82", {"no such process", 1}}},
         {PresetManager::kDaemonSearch, "kill -STOP 81", "kill -STOP 82", "kill -STOP 83"},
         {"Detecting background AI and database processes...",
          dashed("Eco Dev active", "3 process(es) paused (SIGSTOP)")}},
        {"eco dev, lines but no ids", PerformancePreset::ecoDev,
         {{PresetManager::kDaemonSearch, {"junk\nmore junk", 0}}}, {PresetManager::kDaemonSearch},
         {"Detecting background AI and database processes...",
          dashed("Eco Dev active", "0 process(es) paused (SIGSTOP)")}},
        {"vanilla mac", PerformancePreset::vanillaMac, {{PresetManager::kFullResumeSearch, {"90\n91\n", 0}}},
         {PresetManager::kFullResumeSearch, "kill -CONT 90", "kill -CONT 91", "/usr/bin/killall caffeinate"},
         {"Restoring macOS defaults...",
          dashed("Vanilla Mac", "all overrides released, macOS defaults restored")}},
    };
    // Each case gets a fresh shell and recorder but the same shared manager, so every case checks
    // one true-then-false cycle of the executing flag and exactly one battery notice.
    for (const RoutineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedShell shell;
        for (auto it = c.answers.begin(); it != c.answers.end(); ++it)
            shell.answer(it.key(), it.value().first, it.value().second);
        auto& manager = PresetManager::shared();
        Recorder rec(manager);
        applyAndWait(manager, c.preset);
        EXPECT_EQ(shell.issued(), c.commands);
        // Every routine opens with this generic line built from the preset's raw value; some
        // routines then add their own initializing line.
        QStringList expected = {"Initializing " + c.preset.rawValue() + "..."};
        expected << c.statuses;
        EXPECT_EQ(rec.statuses, expected);
        EXPECT_EQ(manager.currentStatus(), expected.last());
        EXPECT_EQ(manager.activePreset(), c.preset);
        EXPECT_FALSE(manager.isExecuting());
        EXPECT_EQ(rec.executing, (QList<bool>{true, false}));
        EXPECT_EQ(rec.batteryNotices, 1);  // announced even though the text did not change
        // Without this, the next case's signals would also reach the lambdas of this case's
        // recorder, which is gone by then.
        QObject::disconnect(&manager, nullptr, nullptr, nullptr);
    }
}

// The keep-awake process is ended by running killall itself and waiting for it, not by a shell
// line.
TEST(PresetRoutines, VanillaMacEndsKeepAwakeDirectlyNotThroughTheShell) {
    ScriptedShell shell;
    applyAndWait(PresetManager::shared(), PerformancePreset::vanillaMac);
    const auto killall = shell.fake->callsTo("/usr/bin/killall");
    ASSERT_EQ(killall.size(), 1u);
    EXPECT_EQ(killall.front().arguments, QStringList{"caffeinate"});
    EXPECT_FALSE(killall.front().detached);  // waited for
}

TEST(PresetManager, StartsIdleWithBatteryTextFromThisMachine) {
    auto& m = PresetManager::shared();
    EXPECT_EQ(m.activePreset(), PerformancePreset::vanillaMac);
    EXPECT_EQ(m.activePreset().icon(), "desktopcomputer");
    EXPECT_FALSE(m.isExecuting());
    EXPECT_EQ(m.currentStatus(), "Idle");
    EXPECT_NE(m.batteryStatus(), "Unknown");
    const auto sources = PowerSources::shared().snapshot();
    // With no power-source snapshot, or an empty one, the battery text falls back to "100%".
    if (!sources || sources->isEmpty()) EXPECT_EQ(m.batteryStatus(), "100%");  // no battery here
    EXPECT_EQ(m.sleepAssertionID(), 0u);
}

// Only the first source's "Current Capacity" is read, and only when it holds an integer: [87, 5]
// gives "87%", while an empty first source gives "100%" even though the second has a capacity.
TEST(PresetManager, BatteryTextFromTheFirstPowerSource) {
    using Sources = std::optional<QList<QVariantMap>>;
    struct Case {
        const char* name;
        Sources sources;
        QString text;
    };
    const QList<Case> cases = {
        {"no snapshot", std::nullopt, "100%"},
        {"no source", QList<QVariantMap>{}, "100%"},
        {"capacity 42", QList<QVariantMap>{{{"Current Capacity", 42}}}, "42%"},
        {"first source only", QList<QVariantMap>{{{"Current Capacity", 87}}, {{"Current Capacity", 5}}}, "87%"},
        {"key missing", QList<QVariantMap>{{{"Max Capacity", 100}}}, "100%"},
        {"not an integer", QList<QVariantMap>{{{"Current Capacity", QString("42")}}}, "100%"},
        {"first source without capacity", QList<QVariantMap>{{}, {{"Current Capacity", 5}}}, "100%"},
    };
    for (const Case& c : cases) EXPECT_EQ(PresetManager::batteryText(c.sources), c.text) << c.name;
}

TEST(PresetManager, BatteryRefreshReadsThePowerSourceLayer) {
    // A power-source layer that always reports one battery at 42, so the refresh can be checked
    // without real hardware.
    struct OneBattery : PowerSources {
        std::optional<QList<PowerSourceDescription>> snapshot() const override {
            return QList<PowerSourceDescription>{{{PowerSourceKeys::CurrentCapacity, 42}}};
        }
    };
    PowerSources::setShared(std::make_shared<OneBattery>());
    PresetManager::shared().updateBatteryStatus();
    EXPECT_EQ(PresetManager::shared().batteryStatus(), "42%");
    PowerSources::setShared(nullptr);
}

// Both presets start at once: the active preset switches to the later one when it is called, yet
// each routine runs to its end and calls its own callback.
TEST(PresetManager, TwoPresetsStartedTogetherBothRunToTheEnd) {
    ScriptedShell shell;
    // Status 1 means Eco Dev's search finds nothing, so it issues only that search, and Compile
    // Max issues the keep-awake line and its two searches, 1 + 3 = 4 commands in all.
    shell.answer(PresetManager::kDaemonSearch, "", 1);
    auto& m = PresetManager::shared();
    Recorder rec(m);
    int finished = 0;
    m.applyPreset(PerformancePreset::ecoDev, [&] { ++finished; });
    m.applyPreset(PerformancePreset::compileMax, [&] { ++finished; });
    EXPECT_EQ(m.activePreset(), PerformancePreset::compileMax);
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }, 10000));
    // Eco Dev ends first (one command) and clears the flag while Compile Max still runs.
    EXPECT_EQ(rec.executing, (QList<bool>{true, true, false, false}));
    EXPECT_TRUE(rec.statuses.contains(dashed("Eco Dev active", "no background daemons found running")));
    EXPECT_EQ(m.currentStatus(), dashed("Compile Max active", "compilers prioritized, background services paused"));
    EXPECT_EQ(m.activePreset(), PerformancePreset::compileMax);
    // Both routines' commands went through the one runner.
    EXPECT_EQ(shell.issued().size(), 4);
}
