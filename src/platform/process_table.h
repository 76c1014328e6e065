#pragma once
// The process table the process monitor parses: a header line, then one
// "pid %cpu command" row per process, busiest first. %cpu is the processor
// load over the interval since the previous read (a fresh process: over its
// life so far), the command is the full executable path, else the bare name.
// Read from /proc without starting a child process; kernel threads are left out.
#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <unordered_map>

namespace vigil {

struct ProcessTableRead {
    bool ok = false;   // false: the table could not be read at all
    QString error;     // why, when !ok
    QByteArray text;   // UTF-8 table text when ok
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual ProcessTableRead read() = 0;
};

class ProcProcessTable : public ProcessTable {
public:
    // root: the proc file system ("/proc"; tests pass a fixture tree).
    explicit ProcProcessTable(QString root = QStringLiteral("/proc"));
    ProcessTableRead read() override;

    // Number of rows of the last successful read.
    int lastRowCount() const { return m_lastRowCount; }
    // Executable links read by the last read (a process's link is read once
    // in its lifetime, and again only when its name changes, as after exec).
    int lastLinksRead() const { return m_lastLinksRead; }

private:
    struct Seen {
        unsigned long long startTicks = 0;  // start time since boot, in clock ticks
        unsigned long long cpuTicks = 0;    // user + system time, in clock ticks
        std::string comm;                   // the name the command below was read with
        std::string command;                // read from the exe link once per process lifetime
    };
    QString m_root;
    QByteArray m_rootBytes;
    long m_ticksPerSecond;
    double m_previousUptime = -1;
    std::unordered_map<int, Seen> m_previous;
    int m_lastRowCount = 0;
    int m_lastLinksRead = 0;
};

// True when a process with this id exists and this user may signal it (signal 0).
bool processIsSignalable(qint32 pid);

}  // namespace vigil
