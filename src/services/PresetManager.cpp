/*
 * Runs the performance presets as shell routines. routineFor turns a preset into a list of Steps,
 * and applyPreset hands that list to a PresetRoutineRun. The run walks the list one step at a
 * time, waiting on ShellRunner callbacks before moving on, and writes its progress into the
 * manager's status. Search steps run a pgrep line, parse the ids with processIdsFromSearch and
 * then run a prefix command for each id in turn. When the run ends, applyPreset's callback clears
 * the executing flag, refreshes the battery text, calls the caller's callback and emits
 * presetFinished.
 */
#include "services/PresetManager.h"

#include <QCoreApplication>
#include <QPointer>

#include "platform/command_runner.h"
#include "platform/power_sources.h"
#include "platform/tool_paths.h"
#include "services/ShellRunner.h"

namespace vigil {

// Each search line is a pgrep -f shell command, so the alternation matches anywhere in a process's
// full command line. Its output is read by processIdsFromSearch.
const QString PresetManager::kCompilerSearch = QStringLiteral("pgrep -f 'swiftc|clang|xcodebuild'");
const QString PresetManager::kDaemonSearch =
    QStringLiteral("pgrep -f 'ollama|llama|python|localai|postgres|mysql|redis-server|docker|colima'");
const QString PresetManager::kBuildToolSearch =
    QStringLiteral("pgrep -f 'swiftc|clang|rustc|cargo|go|javac|node|bun|webpack'");
const QString PresetManager::kBackgroundSearch = QStringLiteral(
    "pgrep -f 'ollama|llama|python|localai|postgres|mysql|redis-server|docker|colima|swiftc|clang|rustc'");
const QString PresetManager::kRenderEngineSearch = QStringLiteral("pgrep -f 'Final Cut Pro|Resolve|Adobe|Blender'");
const QString PresetManager::kFullPauseSearch = QStringLiteral(
    "pgrep -f "
    "'ollama|llama|python|localai|postgres|mysql|redis-server|docker|colima|swiftc|clang|rustc|cargo|go|javac|node|"
    "bun'");
const QString PresetManager::kFullResumeSearch = QStringLiteral(
    "pgrep -f "
    "'ollama|llama|python|localai|postgres|mysql|redis-server|docker|colima|swiftc|clang|rustc|cargo|go|javac|node|"
    "bun|Final Cut Pro|Resolve|Adobe|Blender'");
// Backgrounded with & and limited to 7200 seconds; VanillaMac's EndKeepAwake step ends every
// caffeinate process.
const QString PresetManager::kKeepAwakeLine = QStringLiteral("caffeinate -d -i -m -t 7200 &");

namespace {
const QString kPurge = QStringLiteral("purge");
// A prefix is completed by appending a decimal pid, so each prefix keeps its trailing space.
const QString kPause = QStringLiteral("kill -STOP ");
const QString kResume = QStringLiteral("kill -CONT ");
const QString kMildBoost = QStringLiteral("renice -n -5 -p ");
const QString kStrongBoost = QStringLiteral("renice -n -8 -p ");
const QString kDash = QString(QChar(0x2014));

}  // namespace

// One step of a routine.
struct PresetManager::Step {
    enum Kind {
        Status,         // text is the status line
        Command,        // text is the command line; absorb says whether its failure is ignored
        ProcessEach,    // text is the search line; prefix + each id found runs, failures ignored
        PauseAndCount,  // text is the search line: pause each id found, report the count or none
        EndKeepAwake,   // killall caffeinate, waited for on the main thread
    };
    Kind kind = Status;
    QString text;
    QString prefix;
    // Only Command steps read absorb. The factories leave it true unless told otherwise, so only
    // an explicit false makes a failure end the routine.
    bool absorb = true;

    static Step status(QString t) { return {Status, std::move(t), {}, true}; }
    static Step command(QString t, bool absorb = true) { return {Command, std::move(t), {}, absorb}; }
    static Step each(QString search, QString prefix) { return {ProcessEach, std::move(search), std::move(prefix), true}; }
};

// Carries out one routine, step after step; each command is awaited on the
// shell runner before the next is issued. Deletes itself at the end.
class PresetRoutineRun : public QObject {
public:
    using Done = std::function<void(std::optional<QString> error)>;

    // Parented to the manager, so a run that is still pending is destroyed along with it.
    PresetRoutineRun(PresetManager* manager, PresetManager::Routine steps, Done done)
        : QObject(manager), m_manager(manager), m_steps(std::move(steps)), m_done(std::move(done)) {}

    void start() { next(); }

private:
    void next() {
        // Status and EndKeepAwake steps complete synchronously and the loop goes on. The other
        // kinds start a shell command and return, and the command's callback re-enters next once
        // m_index has moved on.
        while (m_index < m_steps.size()) {
            const PresetManager::Step& step = m_steps[m_index];
            switch (step.kind) {
                case PresetManager::Step::Status:
                    m_manager->setCurrentStatus(step.text);
                    ++m_index;
                    continue;  // the next step follows at once
                case PresetManager::Step::Command: {
                    const bool absorb = step.absorb;
                    ShellRunner::shared().run(step.text, this, [this, absorb](const ShellOutcome& out) {
                        // A failed non-absorbing command ends the whole routine and passes the
                        // error description to the done callback; later steps never run.
                        if (!out.ok && !absorb) return finish(out.error.description);
                        ++m_index;
                        next();
                    });
                    return;
                }
                case PresetManager::Step::ProcessEach:
                case PresetManager::Step::PauseAndCount: {
                    ShellRunner::shared().run(step.text, this, [this](const ShellOutcome& out) { searched(out); });
                    return;
                }
                case PresetManager::Step::EndKeepAwake: {
                    // Started directly, not through the shell; its output and status are not examined.
                    CommandRequest request;
                    request.program = ToolPaths::shared().path(Tools::Killall);
                    request.arguments = {QStringLiteral("caffeinate")};
                    CommandRunner::shared().run(request);
                    ++m_index;
                    continue;
                }
            }
        }
        finish(std::nullopt);
    }

    void searched(const ShellOutcome& out) {
        const PresetManager::Step& step = m_steps[m_index];
        if (step.kind == PresetManager::Step::PauseAndCount) {
            // For the pause-and-count step, a failed search and a search that found nothing are
            // treated alike. The routine finishes here even if further steps followed.
            if (!out.ok || out.output.trimmed().isEmpty()) {
                m_manager->setCurrentStatus(QStringLiteral("Eco Dev active ") + kDash +
                                            QStringLiteral(" no background daemons found running"));
                return finish(std::nullopt);  // the routine ends here
            }
        } else if (!out.ok) {
            // A failed search for a ProcessEach step just skips to the next step.
            ++m_index;
            return next();
        }
        m_pending = PresetManager::processIdsFromSearch(out.output);
        // PauseAndCount always uses the pause prefix, whatever the step's own prefix holds.
        m_prefix = step.kind == PresetManager::Step::PauseAndCount ? kPause : step.prefix;
        m_counter = 0;
        actOnNextId();
    }

    void actOnNextId() {
        // Example: search output "123\n456\n" runs "kill -STOP 123", then "kill -STOP 456", and
        // once the list is empty reports 2 process(es) paused.
        if (m_pending.isEmpty()) {
            const PresetManager::Step& step = m_steps[m_index];
            if (step.kind == PresetManager::Step::PauseAndCount)
                m_manager->setCurrentStatus(QStringLiteral("Eco Dev active ") + kDash + QLatin1Char(' ') +
                                            QString::number(m_counter) +
                                            QStringLiteral(" process(es) paused (SIGSTOP)"));
            ++m_index;
            return next();
        }
        const qint64 pid = m_pending.takeFirst();
        ++m_counter;  // counts the commands issued, whatever their outcome
        // Ids are handled strictly one at a time. Each command's outcome is ignored and only moves
        // on to the next id.
        ShellRunner::shared().run(m_prefix + QString::number(pid), this,
                                  [this](const ShellOutcome&) { actOnNextId(); });
    }

    void finish(std::optional<QString> error) {
        // m_done is moved out first so it can run only once. deleteLater defers the deletion, so
        // this object is still alive while done runs.
        Done done = std::move(m_done);
        deleteLater();
        if (done) done(std::move(error));
    }

    PresetManager* m_manager;
    PresetManager::Routine m_steps;
    Done m_done;
    qsizetype m_index = 0;
    QList<qint64> m_pending;
    QString m_prefix;
    qint64 m_counter = 0;
};

PresetManager& PresetManager::shared() {
    // Created on the first call and never deleted, so the shared manager lives until the process
    // ends.
    static PresetManager* manager = new PresetManager();
    return *manager;
}

PresetManager::PresetManager(QObject* parent) : QObject(parent) {
    qRegisterMetaType<vigil::PerformancePreset>();
    // The battery text is filled once at construction and then refreshed after each preset run.
    updateBatteryStatus();
}

void PresetManager::setActivePreset(PerformancePreset p) {
    // Each setter emits its change signal on every call, even when the value is unchanged.
    m_activePreset = p;
    emit activePresetChanged();
}
void PresetManager::setIsExecuting(bool on) {
    m_isExecuting = on;
    emit isExecutingChanged();
}
void PresetManager::setCurrentStatus(const QString& text) {
    m_currentStatus = text;
    emit currentStatusChanged();
}
void PresetManager::setBatteryStatus(const QString& text) {
    m_batteryStatus = text;
    emit batteryStatusChanged();
}

void PresetManager::applyPreset(PerformancePreset preset, std::function<void()> finished) {
    // The flags and the status are set before the run starts. The active preset stays set even if
    // the routine later fails.
    setIsExecuting(true);
    setActivePreset(preset);
    setCurrentStatus(QStringLiteral("Initializing ") + preset.rawValue() + QStringLiteral("..."));
    // The guard makes the completion callback do nothing if the manager is gone by the time it
    // runs.
    QPointer<PresetManager> self(this);
    auto* run = new PresetRoutineRun(this, routineFor(preset),
                                     [self, preset, finished](std::optional<QString> error) {
                                         if (!self) return;
                                         if (error) self->setCurrentStatus(QStringLiteral("Error: ") + *error);
                                         self->setIsExecuting(false);
                                         self->updateBatteryStatus();
                                         if (finished) finished();
                                         emit self->presetFinished(preset);
                                     });
    run->start();
}

QString PresetManager::batteryText(const std::optional<QList<QVariantMap>>& sources) {
    // No power source list, an empty list, or a first source without a current capacity all show
    // "100%". Otherwise a capacity of 87 shows "87%"; only the first source is read.
    if (!sources || sources->isEmpty()) return QStringLiteral("100%");
    const std::optional<qint64> capacity = powerSourceInteger(sources->first(), PowerSourceKeys::CurrentCapacity);
    if (!capacity) return QStringLiteral("100%");
    return QString::number(*capacity) + QLatin1Char('%');
}

void PresetManager::updateBatteryStatus() { setBatteryStatus(batteryText(PowerSources::shared().snapshot())); }

QList<qint64> PresetManager::processIdsFromSearch(const QString& output) {
    QList<qint64> ids;
    const qint64 self = QCoreApplication::applicationPid();
    // Example: "  42\n+17\nabc\n1\n" gives [42, 17]. Lines are trimmed, one leading plus is
    // dropped, non-digit lines are skipped and pid 1 is filtered out.
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        QString piece = raw.trimmed();
        if (piece.isEmpty()) continue;
        if (piece.startsWith(QLatin1Char('+'))) piece.remove(0, 1);
        if (piece.isEmpty()) continue;
        bool digitsOnly = true;
        for (QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digitsOnly = false;
                break;
            }
        if (!digitsOnly) continue;
        bool ok = false;
        // toLongLong fails on a digit string too long for 64 bits, so such a line is skipped.
        const qint64 pid = piece.toLongLong(&ok);
        if (!ok || pid <= 0) continue;
        // Never pause, resume or boost init or ourselves: pausing this
        // application would leave it hung for good.
        if (pid < 2 || pid == self) continue;
        ids.append(pid);
    }
    return ids;
}

PresetManager::Routine PresetManager::routineFor(PerformancePreset preset) {
    switch (preset.value()) {
        case PerformancePreset::inferenceMax: return applyInferenceMax();
        case PerformancePreset::localTraining: return applyLocalTraining();
        case PerformancePreset::compileMax: return applyCompileMax();
        case PerformancePreset::creativeMax: return applyCreativeMax();
        case PerformancePreset::gameMode: return applyGameMode();
        case PerformancePreset::ecoDev: return applyEcoDev();
        case PerformancePreset::vanillaMac: return applyVanillaMac();
    }
    // Reached only for a value outside the enum. The empty routine finishes at once with no error.
    return {};
}

// The only routine whose command does not absorb failure. If purge fails, the run ends with an
// "Error: " status and the final status line is never shown.
PresetManager::Routine PresetManager::applyInferenceMax() {
    return {
        Step::status(QStringLiteral("Reclaiming inactive memory caches...")),
        Step::command(kPurge, /*absorb=*/false),
        Step::status(QStringLiteral("Inference Max active ") + kDash +
                     QStringLiteral(" disk caches purged via system purge")),
    };
}

// Sleep is blocked first, then every matching compiler process is reniced to -5. The final status
// appears whatever those commands returned.
PresetManager::Routine PresetManager::applyLocalTraining() {
    return {
        Step::status(QStringLiteral("Preventing system idle sleep...")),
        Step::command(kKeepAwakeLine),
        Step::status(QStringLiteral("Boosting compiler process priority...")),
        Step::each(kCompilerSearch, kMildBoost),
        Step::status(QStringLiteral("Local Training active ") + kDash +
                     QStringLiteral(" sleep blocked, compiler priority raised")),
    };
}

// Background daemons are paused with SIGSTOP and build tools are reniced to -8; VanillaMac's
// resume search covers every name paused here.
PresetManager::Routine PresetManager::applyCompileMax() {
    return {
        Step::status(QStringLiteral("Initializing Compile Max mode...")),
        Step::command(kKeepAwakeLine),
        Step::status(QStringLiteral("Pausing background model servers & database daemons...")),
        Step::each(kDaemonSearch, kPause),
        Step::status(QStringLiteral("Boosting compiler threads priority...")),
        Step::each(kBuildToolSearch, kStrongBoost),
        Step::status(QStringLiteral("Compile Max active ") + kDash +
                     QStringLiteral(" compilers prioritized, background services paused")),
    };
}

// Unlike Inference Max, a failing purge here is absorbed and the routine carries on.
PresetManager::Routine PresetManager::applyCreativeMax() {
    return {
        Step::status(QStringLiteral("Initializing Creative Max mode...")),
        Step::command(kPurge),
        Step::command(kKeepAwakeLine),
        Step::status(QStringLiteral("Pausing background compilers & docker daemons...")),
        Step::each(kBackgroundSearch, kPause),
        Step::status(QStringLiteral("Prioritizing creative render engines...")),
        Step::each(kRenderEngineSearch, kStrongBoost),
        Step::status(QStringLiteral("Creative Max active ") + kDash +
                     QStringLiteral(" render engines prioritized, caches purged")),
    };
}

// Processes are paused first and the purge runs afterwards; a purge failure is absorbed.
PresetManager::Routine PresetManager::applyGameMode() {
    return {
        Step::status(QStringLiteral("Initializing Game Mode...")),
        Step::status(QStringLiteral("Pausing all background development & AI servers...")),
        Step::each(kFullPauseSearch, kPause),
        Step::command(kPurge),
        Step::status(QStringLiteral("Game Mode active ") + kDash +
                     QStringLiteral(" RAM purged, background tasks suspended")),
    };
}

// A single PauseAndCount step. Its final status line is written by the run itself, with either the
// count of pause commands issued or the none-found message.
PresetManager::Routine PresetManager::applyEcoDev() {
    return {
        Step::status(QStringLiteral("Detecting background AI and database processes...")),
        Step{Step::PauseAndCount, kDaemonSearch, kPause, true},
    };
}

// The resume search is the union of every pause search, so each process another preset paused gets
// SIGCONT. The keep-awake process is ended after that.
PresetManager::Routine PresetManager::applyVanillaMac() {
    return {
        Step::status(QStringLiteral("Restoring macOS defaults...")),
        Step::each(kFullResumeSearch, kResume),
        Step{Step::EndKeepAwake, {}, {}, true},
        Step::status(QStringLiteral("Vanilla Mac ") + kDash +
                     QStringLiteral(" all overrides released, macOS defaults restored")),
    };
}

}  // namespace vigil
