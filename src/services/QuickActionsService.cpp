/*
 * Carries out the one-shot actions. The purge and resolver helpers are launched detached and their
 * launch results are dropped. Freeze and resume go through signalProcess, which checks the target
 * before sending the signal.
 */
#include "services/QuickActionsService.h"

#include <csignal>

#include "core/console_line.h"
#include "platform/command_runner.h"
#include "platform/process_signals.h"
#include "platform/tool_paths.h"

namespace vigil {

void QuickActionsService::purgeRAM() {
    // The helper is launched with no arguments.
    CommandRunner::shared().launchDetached(ToolPaths::shared().path(Tools::Purge), {});
}

void QuickActionsService::flushDNS() {
    CommandRunner::shared().launchDetached(ToolPaths::shared().path(Tools::Resolvectl),
                                           {QStringLiteral("flush-caches")});
}

bool QuickActionsService::suspendProcess(qint64 pid) { return signalProcess(pid, SIGSTOP); }

bool QuickActionsService::resumeProcess(qint64 pid) { return signalProcess(pid, SIGCONT); }

bool QuickActionsService::signalProcess(qint64 pid, int sig) {
    // The target check also runs here, so a direct call is held to the same refusal rule as the
    // monitor's.
    if (!signalTargetAllowed(pid)) {
        consoleLine(QStringLiteral("Refused to send %1 to process %2").arg(signalName(sig)).arg(pid));
        return false;
    }
    // The outcome is not reported: the process monitor checks on its next tick.
    return sendSignal(pid, sig) == 0;
}

}  // namespace vigil
