#pragma once
// The tool side of the local AI workspace scans and actions: running the
// container tool, lsof and kill, walking the model caches, and the guards that
// decide whether an action may reach a real container, process or file.
// LocalAIService decides when each runs and what its lists show.
#include <QList>
#include <QString>
#include <memory>

#include "services/LocalAIRecords.h"

namespace vigil {

class TcpSocketTable;

class WorkspaceScanner {
public:
    // Time-outs of the tools run while the main thread waits (ms). A hung tool
    // is killed at its time-out and counts as having printed nothing.
    static constexpr int kContainerListTimeoutMs = 3000;
    static constexpr int kListeningPortsTimeoutMs = 3000;
    static constexpr int kKillTimeoutMs = 3000;
    // docker stop gives a container 10 s to end before killing it; it runs
    // off the main thread.
    static constexpr int kContainerStopTimeoutMs = 30000;
    // After a time-out of the container list or lsof, that tool is not started
    // again for this long (it counts as not startable meanwhile), so a tool
    // that keeps hanging holds the main thread once per period, not per cycle.
    static constexpr int kHungToolPauseMs = 30000;
    // Where the engine's socket is there but may not be used, the container
    // tool stands in for it, started at most once per this period; between
    // two runs the scan keeps what the tool listed last.
    static constexpr int kContainerFallbackPeriodMs = 10000;
    // Forgets every such pause and the container tool's last run (tests).
    static void resetHungToolPauses();

    // Vector-database containers that the container engine lists, in its
    // order. The engine is asked over its socket (ContainerEngine); with no
    // socket or nobody listening there is nothing and nothing is started.
    // Only a socket that may not be used falls back to the container tool.
    // Blocks for at most the engine's time-out (or the tool's): call it off
    // the main thread.
    static QList<VectorDatabaseInfo> listVectorDatabases();
    // Listening TCP ports from lsof, ascending, one per port; empty when lsof
    // cannot run. With a socket table set, they come from /proc instead (the
    // same records), and lsof only where /proc/net cannot be read.
    static QList<LocalPortInfo> listListeningPorts();
    // The socket table the port scan reads; null goes back to lsof.
    static void useSocketTable(std::shared_ptr<TcpSocketTable> table);
    // Large cached model files under home, largest first.
    static QList<ModelCacheFile> listModelFiles(const QString& home);

    enum class Outcome {
        Done,        // the tool ran (its exit status is not examined)
        NotStarted,  // the tool could not be launched
        Refused,     // the target failed a guard; nothing was launched
    };

    // docker stop <id>, waiting for it; only a container ID is passed on.
    static Outcome stopContainer(const QString& containerId);
    // docker pause <id>, not waited for.
    static Outcome pauseContainer(const QString& containerId);
    // kill -9 <pid>; waited for when wait is true.
    static Outcome killProcess(qint32 pid, bool wait);
    // Deletes one listed cache file: only a file or link strictly inside one
    // of the two cache roots under home; unlinks, never recurses.
    static Outcome deleteModelFile(const QString& home, const QString& path);

    // Pids that no action of ours may signal: below 2, and our own.
    static bool isProtectedPid(qint32 pid);
};

}  // namespace vigil
