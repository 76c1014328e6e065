#pragma once
// The tool side of the automatic suspend policies: finding build tools and
// model servers by exact process name, freezing and thawing them, pausing
// containers and stopping the container virtual machine.
// LocalAIService decides when each runs.
#include <QList>
#include <QString>
#include <QStringList>

namespace vigil {

class AutoSuspendPolicies {
public:
    // Any of these running means a build is going on.
    static const QStringList& buildToolNames();
    // The local model server processes frozen during a build, in lookup order.
    static const QStringList& modelServerNames();

    enum class BuildCheck { Running, NotRunning, Failed };
    // One exact-name search for every build tool; on Failed, error says why.
    static BuildCheck checkBuildTools(QString* error = nullptr);

    // Pids of every name, name by name (ascending within a name); a name whose
    // lookup fails adds nothing.
    static QList<qint32> pidsFor(const QStringList& names);

    // kill -STOP / -CONT <pid>, not waited for. False when kill could not be
    // launched or the pid is one we never signal (error says which).
    static bool freeze(qint32 pid, QString* error = nullptr);
    static bool thaw(qint32 pid);

    // colima stop, not waited for; false when it could not be launched.
    static bool stopVirtualMachine();

    // Writes one diagnostic line on standard output.
    static void printLine(const QString& line);
};

}  // namespace vigil
