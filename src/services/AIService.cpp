#include "services/AIService.h"

#include <QTimer>

#include "platform/command_runner.h"
#include "platform/tool_paths.h"

namespace vigil {

AIService& AIService::shared() {
    static AIService* instance = new AIService;
    return *instance;
}

AIService::AIService(QObject* parent) : QObject(parent) {}

void AIService::explainProcess(const QString& processName, QObject* context, std::function<void(QString)> done) {
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    QTimer::singleShot(m_explainDelayMs, this, [this, processName, guard, hasContext, done] {
        const QString answer = explainProcessNow(processName);
        if (hasContext && guard.isNull()) return;
        if (done) done(answer);
    });
}

QString AIService::explainProcessNow(const QString& processName) {
    // "--" keeps a name that starts with "-" from being read as an option.
    const auto result = CommandRunner::shared().run(ToolPaths::shared().path(Tools::Whatis),
                                                    {QStringLiteral("--"), processName.toLower()}, 5000);
    const QString out = result.stdoutText().trimmed();
    if (result.started && !out.isEmpty() && !out.contains(QStringLiteral("nothing appropriate")))
        return out;
    return QStringLiteral("No description is available for %1.").arg(processName);
}

}  // namespace vigil
