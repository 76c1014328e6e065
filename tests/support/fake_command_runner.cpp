/*
 * Stands in for the process runner: it launches nothing, records every run and detached launch
 * under one mutex, and answers each run from the newest matching rule or else from a default
 * result. install() puts a new instance in the shared slot; tests then add rules with respond or
 * failToStart and read the recorded calls back afterwards. Responders are called after the mutex
 * is released, so a responder may itself call into the fake without deadlocking.
 */
#include "support/fake_command_runner.h"

namespace vigil::test {

// The returned pointer is the same instance that was just installed, so the test scripts and
// inspects exactly what the code under test calls.
std::shared_ptr<FakeCommandRunner> FakeCommandRunner::install() {
    auto fake = std::make_shared<FakeCommandRunner>();
    CommandRunner::setShared(fake);
    return fake;
}

// Builds a result that counts as started, with both text streams stored as UTF-8 bytes.
CommandResult FakeCommandRunner::result(const QString& out, int exitCode, const QString& err) {
    CommandResult r;
    r.started = true;
    r.exitCode = exitCode;
    r.standardOutput = out.toUtf8();
    r.standardError = err.toUtf8();
    return r;
}

// The request is recorded before any rule is tried, so calls answered by the default result are
// counted too.
CommandResult FakeCommandRunner::run(const CommandRequest& request) {
    Responder responder;
    {
        QMutexLocker lock(&m_mutex);
        m_calls.push_back(RecordedCommand{request.program, request.arguments, false, request});
        // Rules are tried newest first: respond("ls", "a") and then respond("ls", "b") makes every
        // later ls call answer "b".
        for (auto it = m_rules.rbegin(); it != m_rules.rend(); ++it) {
            if (it->first(request.program, request.arguments)) {
                responder = it->second;
                break;
            }
        }
        // The default is returned while the lock is still held and skips the stderr merge below.
        if (!responder) return m_default;
    }
    // The responder was copied out under the lock and is called only after the lock is released.
    CommandResult r = responder(request);
    // Emulates a merged stderr: output "a" with error "b" becomes output "ab" and an empty error.
    if (request.mergeStandardError && !r.standardError.isEmpty()) {
        r.standardOutput += r.standardError;
        r.standardError.clear();
    }
    return r;
}

bool FakeCommandRunner::launchDetached(const QString& program, const QStringList& arguments) {
    QMutexLocker lock(&m_mutex);
    CommandRequest req;
    req.program = program;
    req.arguments = arguments;
    // A detached launch is recorded with detached set and a request that holds only the program
    // and arguments.
    m_calls.push_back(RecordedCommand{program, arguments, true, req});
    return m_detachedOk;
}

void FakeCommandRunner::respond(const QString& program, const QString& standardOutput, int exitCode,
                                const QString& standardError) {
    CommandResult r = result(standardOutput, exitCode, standardError);
    // The rule matches on the program name alone, whatever the arguments, and hands back a copy of
    // the prepared result on each call.
    respond([program](const QString& p, const QStringList&) { return p == program; },
            [r](const CommandRequest&) { return r; });
}

void FakeCommandRunner::respond(Matcher matcher, Responder responder) {
    QMutexLocker lock(&m_mutex);
    m_rules.emplace_back(std::move(matcher), std::move(responder));
}

// The result is not started and carries only the error text, with no exit code or output set.
void FakeCommandRunner::failToStart(const QString& program, const QString& error) {
    respond([program](const QString& p, const QStringList&) { return p == program; },
            [error](const CommandRequest&) {
                CommandResult r;
                r.started = false;
                r.errorString = error;
                return r;
            });
}

void FakeCommandRunner::setDefault(CommandResult result) {
    QMutexLocker lock(&m_mutex);
    m_default = std::move(result);
}

std::vector<RecordedCommand> FakeCommandRunner::calls() const {
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

std::vector<RecordedCommand> FakeCommandRunner::callsTo(const QString& program) const {
    QMutexLocker lock(&m_mutex);
    std::vector<RecordedCommand> out;
    for (const auto& c : m_calls)
        if (c.program == program) out.push_back(c);
    return out;
}

int FakeCommandRunner::callCount() const {
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_calls.size());
}

// Forgets only the recorded calls; rules, the default and the detached result stay as they were.
void FakeCommandRunner::clear() {
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

}  // namespace vigil::test
