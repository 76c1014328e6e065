#pragma once
// Finds running processes by exact name without a child process.
//
// A process matches a name when its kernel command name (/proc/<pid>/comm)
// equals it, or when the base name of its first command-line argument does.
// The second test finds names longer than the kernel's 15-character command
// name ("ollama_llama_server") that an exact pgrep match would miss.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace vigil {

struct ProcessLookupResult {
    bool ok = false;      // false: the process table could not be read at all
    QString error;        // why, when !ok
    QList<qint32> pids;   // ascending
};

// The width of the open-files tool's command column: longer names are cut.
inline constexpr int kListedCommandWidth = 9;

// Whether a process's command name or first-argument base name matches a
// listed name, as pidHasName() describes.
bool listedNameMatches(const QString& listed, const QString& comm, const QString& argv0Base);

class ProcessNameLookup {
public:
    virtual ~ProcessNameLookup() = default;

    // Pids of the processes whose name is exactly one of names, ascending.
    virtual ProcessLookupResult pidsNamed(const QStringList& names) = 0;

    // Whether the process with this pid is (still) the one listed under
    // name: its command name or the base name of its first argument equals
    // name, or, for a name cut to the open-files tool's nine-character
    // command column, begins with it. False when the process is gone.
    virtual bool pidHasName(qint32 pid, const QString& name);

    static ProcessNameLookup& shared();
    static void setShared(std::shared_ptr<ProcessNameLookup> lookup);
};

class ProcProcessNameLookup : public ProcessNameLookup {
public:
    // root: the proc file system ("/proc"); tests use a fixture tree.
    explicit ProcProcessNameLookup(QString root = QStringLiteral("/proc"));
    ProcessLookupResult pidsNamed(const QStringList& names) override;
    // Reads only that process's entry (no walk of the table).
    bool pidHasName(qint32 pid, const QString& name) override;

private:
    QString m_root;
};

}  // namespace vigil
