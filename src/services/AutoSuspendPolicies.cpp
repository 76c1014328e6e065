/*
 * Finds build tools and model servers through the shared exact-name process lookup. Freezes, thaws
 * or stops them by launching the kill tool or the container virtual-machine tool without waiting
 * for it. freeze and thaw check WorkspaceScanner's protected pids first, so a refused pid is never
 * signalled. No state is kept between calls.
 */
#include "services/AutoSuspendPolicies.h"

#include <cstdio>

#include "platform/command_runner.h"
#include "platform/process_name_lookup.h"
#include "platform/tool_paths.h"
#include "services/WorkspaceScanner.h"

namespace vigil {

const QStringList& AutoSuspendPolicies::buildToolNames() {
    static const QStringList names{QStringLiteral("xcodebuild"), QStringLiteral("swiftc"),
                                   QStringLiteral("clang"),      QStringLiteral("swift-frontend"),
                                   QStringLiteral("make"),       QStringLiteral("cmake")};
    return names;
}

const QStringList& AutoSuspendPolicies::modelServerNames() {
    static const QStringList names{QStringLiteral("ollama"), QStringLiteral("ollama_llama_server"),
                                   QStringLiteral("llama-runner"), QStringLiteral("deepseek")};
    return names;
}

AutoSuspendPolicies::BuildCheck AutoSuspendPolicies::checkBuildTools(QString* error) {
    // A single lookup for all the names at once, so the result tells only whether any build tool
    // runs, not which one.
    const ProcessLookupResult r = ProcessNameLookup::shared().pidsNamed(buildToolNames());
    if (!r.ok) {
        if (error) *error = r.error;
        return BuildCheck::Failed;
    }
    // Failed stays separate from NotRunning, so a lookup error is never read as "no build".
    return r.pids.isEmpty() ? BuildCheck::NotRunning : BuildCheck::Running;
}

QList<qint32> AutoSuspendPolicies::pidsFor(const QStringList& names) {
    QList<qint32> pids;
    for (const QString& name : names) {
        // One lookup per name: a failing name is skipped while the others still add their pids,
        // and a pid found under two names would appear twice.
        const ProcessLookupResult r = ProcessNameLookup::shared().pidsNamed({name});
        if (r.ok) pids += r.pids;
    }
    return pids;
}

bool AutoSuspendPolicies::freeze(qint32 pid, QString* error) {
    // Checked before anything is launched, so a protected pid never gets a signal.
    if (WorkspaceScanner::isProtectedPid(pid)) {
        if (error) *error = QStringLiteral("refused: critical system process or self");
        return false;
    }
    const QString kill = ToolPaths::shared().path(Tools::Kill);
    // Success means only that kill started; whether the signal reached the process is not known
    // here.
    if (!CommandRunner::shared().launchDetached(kill, {QStringLiteral("-STOP"), QString::number(pid)})) {
        if (error) *error = QStringLiteral("could not launch %1").arg(kill);
        return false;
    }
    return true;
}

bool AutoSuspendPolicies::thaw(qint32 pid) {
    // Unlike freeze, there is no error text: false covers both a protected pid and a failed
    // launch.
    if (WorkspaceScanner::isProtectedPid(pid)) return false;
    return CommandRunner::shared().launchDetached(ToolPaths::shared().path(Tools::Kill),
                                                  {QStringLiteral("-CONT"), QString::number(pid)});
}

bool AutoSuspendPolicies::stopVirtualMachine() {
    return CommandRunner::shared().launchDetached(ToolPaths::shared().path(Tools::Colima), {QStringLiteral("stop")});
}

void AutoSuspendPolicies::printLine(const QString& line) {
    // The newline and the flush after every write make each line appear at once, even when stdout
    // is a pipe.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace vigil
