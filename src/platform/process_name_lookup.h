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

class ProcessNameLookup {
public:
    virtual ~ProcessNameLookup() = default;

    // Pids of the processes whose name is exactly one of names, ascending.
    virtual ProcessLookupResult pidsNamed(const QStringList& names) = 0;

    static ProcessNameLookup& shared();
    static void setShared(std::shared_ptr<ProcessNameLookup> lookup);
};

class ProcProcessNameLookup : public ProcessNameLookup {
public:
    // root: the proc file system ("/proc"); tests use a fixture tree.
    explicit ProcProcessNameLookup(QString root = QStringLiteral("/proc"));
    ProcessLookupResult pidsNamed(const QStringList& names) override;

private:
    QString m_root;
};

}  // namespace vigil
