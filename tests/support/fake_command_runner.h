#pragma once
// A command runner that launches nothing: it records every call and answers
// from scripted results. Thread-safe.
#include <QMutex>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/command_runner.h"

namespace vigil::test {

struct RecordedCommand {
    QString program;
    QStringList arguments;
    bool detached = false;
    CommandRequest request;
};

class FakeCommandRunner : public CommandRunner {
public:
    using Matcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    using Responder = std::function<CommandResult(const CommandRequest&)>;

    // Installs a new fake as the process-wide runner and returns it.
    static std::shared_ptr<FakeCommandRunner> install();

    using CommandRunner::run;
    CommandResult run(const CommandRequest& request) override;
    bool launchDetached(const QString& program, const QStringList& arguments) override;

    // Answers for a program (any arguments); later rules win over earlier ones.
    void respond(const QString& program, const QString& standardOutput, int exitCode = 0,
                 const QString& standardError = {});
    void respond(Matcher matcher, Responder responder);
    // A program that cannot be launched.
    void failToStart(const QString& program, const QString& error = QStringLiteral("No such file or directory"));
    // Result for calls no rule matches (default: started, exit 0, no output).
    void setDefault(CommandResult result);
    void setDetachedResult(bool ok) { m_detachedOk = ok; }

    std::vector<RecordedCommand> calls() const;
    std::vector<RecordedCommand> callsTo(const QString& program) const;
    int callCount() const;
    void clear();

    static CommandResult result(const QString& out, int exitCode = 0, const QString& err = {});

private:
    mutable QMutex m_mutex;
    std::vector<RecordedCommand> m_calls;
    std::vector<std::pair<Matcher, Responder>> m_rules;
    CommandResult m_default = result(QString());
    bool m_detachedOk = true;
};

}  // namespace vigil::test
