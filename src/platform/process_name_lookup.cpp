/*
 * Finds pids by process name by walking a proc-style folder, and keeps one process-wide lookup
 * that tests can replace. pidsNamed lists the numeric entries and matches each first by its comm
 * file, then by the base name of the first command-line argument. pidHasName on the /proc reader
 * reads only one pid's entry and also accepts a name cut to the nine-character command column.
 * shared() builds the /proc reader on first use under a mutex that setShared also takes.
 */
#include "platform/process_name_lookup.h"

#include <QFile>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace vigil {

namespace {
// Function-local statics are built on first call.
QMutex& slotMutex() {
    static QMutex m;
    return m;
}
std::shared_ptr<ProcessNameLookup>& slot() {
    static std::shared_ptr<ProcessNameLookup> s;
    return s;
}

// Rejects empty and non-digit names such as "self" or "."; stopping once the value passes
// 0x7fffffff keeps it within qint32.
bool parsePid(const char* text, qint32* out) {
    if (!*text) return false;
    qint64 value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > 0x7fffffff) return false;
    }
    *out = static_cast<qint32>(value);
    return true;
}

// Reads at most maxBytes of a small /proc file; empty when it cannot be read
// (the process may have ended in the meantime).
QByteArray readSmall(const QString& path, qint64 maxBytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
    return f.read(maxBytes);
}
}  // namespace

ProcessNameLookup& ProcessNameLookup::shared() {
    QMutexLocker lock(&slotMutex());
    // The reference returned points at the object the slot holds at that moment.
    if (!slot()) slot() = std::make_shared<ProcProcessNameLookup>();
    return *slot();
}

void ProcessNameLookup::setShared(std::shared_ptr<ProcessNameLookup> lookup) {
    QMutexLocker lock(&slotMutex());
    slot() = std::move(lookup);
}

bool listedNameMatches(const QString& listed, const QString& comm, const QString& argv0Base) {
    if (listed.isEmpty()) return false;
    if (listed == comm || listed == argv0Base) return true;
    // Prefix matching applies only when the listed name is exactly nine characters: "ollama_ll"
    // matches comm "ollama_llama_se", but "ollam" must match whole.
    if (listed.size() != kListedCommandWidth) return false;
    return comm.startsWith(listed) || argv0Base.startsWith(listed);
}

bool ProcessNameLookup::pidHasName(qint32 pid, const QString& name) {
    const ProcessLookupResult r = pidsNamed({name});
    // This base version goes through pidsNamed, so it only finds exact names, and false also comes
    // back when the table cannot be read.
    return r.ok && r.pids.contains(pid);
}

bool ProcProcessNameLookup::pidHasName(qint32 pid, const QString& name) {
    if (pid < 1) return false;
    const QString base = m_root + QLatin1Char('/') + QString::number(pid);
    QByteArray comm = readSmall(base + QStringLiteral("/comm"), 64);
    while (comm.endsWith('\n')) comm.chop(1);
    QByteArray cmdline = readSmall(base + QStringLiteral("/cmdline"), 4096);
    // "/usr/bin/python3\0script.py" keeps "/usr/bin/python3", and the last slash leaves "python3".
    const qsizetype nul = cmdline.indexOf('\0');
    if (nul >= 0) cmdline.truncate(nul);
    const qsizetype slash = cmdline.lastIndexOf('/');
    const QByteArray argv0Base = slash >= 0 ? cmdline.mid(slash + 1) : cmdline;
    // Both empty means neither file could be read, as when the process has ended.
    if (comm.isEmpty() && argv0Base.isEmpty()) return false;
    return listedNameMatches(name, QString::fromUtf8(comm), QString::fromUtf8(argv0Base));
}

ProcProcessNameLookup::ProcProcessNameLookup(QString root) : m_root(std::move(root)) {}

ProcessLookupResult ProcProcessNameLookup::pidsNamed(const QStringList& names) {
    ProcessLookupResult result;
    const QByteArray rootPath = QFile::encodeName(m_root);
    DIR* dir = ::opendir(rootPath.constData());
    // Only an unreadable root sets an error; once it opens the result is ok even if every entry
    // fails to read.
    if (!dir) {
        result.error = QStringLiteral("cannot read %1: %2").arg(m_root, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    result.ok = true;
    // No names asked for gives an ok result with no pids.
    if (names.isEmpty()) {
        ::closedir(dir);
        return result;
    }
    while (dirent* entry = ::readdir(dir)) {
        qint32 pid = 0;
        if (!parsePid(entry->d_name, &pid)) continue;
        const QString base = m_root + QLatin1Char('/') + QString::fromLatin1(entry->d_name);

        QByteArray comm = readSmall(base + QStringLiteral("/comm"), 64);
        while (comm.endsWith('\n')) comm.chop(1);
        if (!comm.isEmpty() && names.contains(QString::fromUtf8(comm))) {
            result.pids.append(pid);
            // Skipping the cmdline test keeps a pid from being appended twice.
            continue;
        }
        // The first argument ends at the first NUL; kernel threads have none.
        QByteArray cmdline = readSmall(base + QStringLiteral("/cmdline"), 4096);
        const qsizetype nul = cmdline.indexOf('\0');
        if (nul >= 0) cmdline.truncate(nul);
        if (cmdline.isEmpty()) continue;
        const qsizetype slash = cmdline.lastIndexOf('/');
        const QByteArray argv0Base = slash >= 0 ? cmdline.mid(slash + 1) : cmdline;
        if (!argv0Base.isEmpty() && names.contains(QString::fromUtf8(argv0Base))) result.pids.append(pid);
    }
    ::closedir(dir);
    // readdir returns entries in no set order; sorting gives the ascending pids the result
    // promises.
    std::sort(result.pids.begin(), result.pids.end());
    return result;
}

}  // namespace vigil
