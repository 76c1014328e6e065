/*
 * Builds a text table of user processes (pid, CPU percentage, executable) from a proc-style
 * folder, busiest first. Each read() parses every <pid>/stat and stores each process's start time,
 * CPU ticks, comm and command in m_previous along with the uptime. The next read uses these to
 * measure CPU over the time between the two calls, and to skip the exe link for a process it
 * already knows. A process seen for the first time gets its average over its life so far.
 */
#include "platform/process_table.h"

#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vigil {

namespace {

// Bit in stat field 9 (flags) that marks kernel threads; their rows are skipped.
constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

// Reads a small file whole into buf; returns the length, or -1.
ssize_t readSmallFile(const char* path, char* buf, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t total = 0;
    // One byte is kept for the terminating NUL; a file longer than the buffer is cut off.
    while (total < size - 1) {
        const ssize_t n = ::read(fd, buf + total, size - 1 - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return -1;
        }
        if (n == 0) break;
        total += size_t(n);
    }
    ::close(fd);
    buf[total] = '\0';
    return ssize_t(total);
}

struct Row {
    int pid;
    double cpu;
    std::string command;
};

// Table text must stay one line per process, and valid UTF-8 as a whole: a
// single file name in another encoding must not spoil the whole table.
void sanitize(std::string& s) {
    bool wide = false;
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';
        if (u >= 0x80) wide = true;
    }
    if (!wide) return;
    const QByteArray original(s.data(), qsizetype(s.size()));
    const QByteArray clean = QString::fromUtf8(original).toUtf8();  // bad bytes become U+FFFD
    if (clean != original) s.assign(clean.constData(), size_t(clean.size()));
}

}  // namespace

ProcProcessTable::ProcProcessTable(QString root) : m_root(std::move(root)) {
    m_rootBytes = m_root.toLocal8Bit();
    // Ticks per second turn stat's tick counts into seconds; 100 is used when sysconf gives no
    // usable value.
    m_ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (m_ticksPerSecond <= 0) m_ticksPerSecond = 100;
}

ProcessTableRead ProcProcessTable::read() {
    ProcessTableRead result;
    const std::string root(m_rootBytes.constData(), size_t(m_rootBytes.size()));

    char buf[4096];
    double uptime = 0;
    // An unreadable uptime stays 0, and the lifetime branch then gives 0 because age is negative.
    if (readSmallFile((root + "/uptime").c_str(), buf, sizeof buf) > 0) uptime = std::strtod(buf, nullptr);

    DIR* dir = ::opendir(root.c_str());
    if (!dir) {
        result.error = QStringLiteral("cannot open %1: %2").arg(m_root, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }

    // -1 on the first call sends every process to the lifetime branch.
    const double interval = m_previousUptime >= 0 ? uptime - m_previousUptime : -1;
    std::unordered_map<int, Seen> seen;
    int linksRead = 0;
    std::vector<Row> rows;
    rows.reserve(512);
    std::string path;
    path.reserve(root.size() + 32);

    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // A first character of 1 to 9 rules out "self", "." and leading zeros.
        if (name[0] < '1' || name[0] > '9') continue;
        char* end = nullptr;
        const long pidLong = std::strtol(name, &end, 10);
        if (*end != '\0' || pidLong <= 0 || pidLong > 0x7fffffff) continue;
        const int pid = int(pidLong);

        path.assign(root).append("/").append(name).append("/stat");
        const ssize_t len = readSmallFile(path.c_str(), buf, sizeof buf);
        if (len <= 0) continue;  // gone since the listing
        // "pid (comm) state ppid ..." — comm may hold spaces and parentheses.
        char* open = std::strchr(buf, '(');
        // The last ')' is taken because comm may contain one: "42 (a) b) S 1 ..." gives comm "a)
        // b".
        char* close = std::strrchr(buf, ')');
        if (!open || !close || close < open) continue;
        std::string comm(open + 1, size_t(close - open - 1));

        // Fields after the command, numbered as in proc(5) from field 3 (state).
        unsigned long long field[23] = {0};
        int index = 3;
        char* p = close + 1;
        while (*p && index <= 22) {
            while (*p == ' ') ++p;
            if (!*p) break;
            char* tokenEnd = p;
            while (*tokenEnd && *tokenEnd != ' ') ++tokenEnd;
            // Field 3 (state) is a letter and is not parsed; the loop stops after field 22 (start
            // time).
            if (index != 3) field[index] = std::strtoull(p, nullptr, 10);
            ++index;
            p = tokenEnd;
        }
        // Fewer than 22 fields means a cut-off line, and the process is skipped.
        if (index <= 22) continue;  // truncated line
        if (field[9] & kKernelThreadFlag) continue;

        // utime (field 14) plus stime (field 15).
        const unsigned long long cpuTicks = field[14] + field[15];
        const unsigned long long startTicks = field[22];

        double cpu = 0;
        const auto prev = m_previous.find(pid);
        // The start time must match too, so a reused pid counts as a new process.
        const bool known = prev != m_previous.end() && prev->second.startTicks == startTicks;
        if (interval > 0 && known) {
            const unsigned long long delta =
                cpuTicks >= prev->second.cpuTicks ? cpuTicks - prev->second.cpuTicks : 0;
            // 50 ticks over a 1 s interval at 100 ticks per second gives 50%; a process using
            // several cores can pass 100.
            cpu = 100.0 * double(delta) / double(m_ticksPerSecond) / interval;
        } else {
            // First sight of this process: its load over its life so far.
            const double age = uptime - double(startTicks) / double(m_ticksPerSecond);
            // Start tick 1000 at 100 per second is 10 s; with uptime 110 the age is 100 s, and
            // 2000 ticks (20 s) gives 20%.
            if (age > 0) cpu = 100.0 * double(cpuTicks) / double(m_ticksPerSecond) / age;
        }
        // Catches NaN as well as negatives.
        if (!(cpu >= 0)) cpu = 0;

        std::string command;
        if (known && prev->second.comm == comm) {
            // Same process, same name: its executable has not changed.
            command = prev->second.command;
        } else {
            // Counts the exe links read this pass; known processes with an unchanged comm need
            // none.
            ++linksRead;
            path.assign(root).append("/").append(name).append("/exe");
            char link[4096];
            const ssize_t linkLen = ::readlink(path.c_str(), link, sizeof link - 1);
            // readlink writes no NUL, so linkLen gives the length; a failed or relative link falls
            // back to comm.
            if (linkLen > 0 && link[0] == '/') {
                command.assign(link, size_t(linkLen));
                // A replaced or removed executable's link ends in " (deleted)", which is dropped.
                static const std::string deleted = " (deleted)";
                if (command.size() > deleted.size() &&
                    command.compare(command.size() - deleted.size(), deleted.size(), deleted) == 0)
                    command.resize(command.size() - deleted.size());
            } else {
                command = comm;
            }
            sanitize(command);
            if (command.empty()) command = "?";
        }
        // seen is built afresh each pass, so processes that have ended drop out when it replaces
        // m_previous.
        seen[pid] = Seen{startTicks, cpuTicks, comm, command};
        rows.push_back(Row{pid, cpu, std::move(command)});
    }
    ::closedir(dir);

    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // CPU descending, ties broken by ascending pid so the order is stable from pass to pass.
        if (a.cpu != b.cpu) return a.cpu > b.cpu;
        return a.pid < b.pid;
    });

    QByteArray text;
    text.reserve(qsizetype(rows.size()) * 48 + 32);
    text.append("  PID  %CPU COMM\n");
    char line[64];
    std::string longLine;
    for (const Row& r : rows) {
        // An odd figure (a huge tick count over a tiny interval) can need more
        // than the buffer: format it again at its full length.
        const int n = std::snprintf(line, sizeof line, "%5d %5.1f ", r.pid, r.cpu);
        if (n < 0) continue;
        if (size_t(n) < sizeof line) {
            text.append(line, n);
        } else {
            longLine.resize(size_t(n) + 1);
            std::snprintf(longLine.data(), longLine.size(), "%5d %5.1f ", r.pid, r.cpu);
            text.append(longLine.data(), n);
        }
        text.append(r.command.data(), qsizetype(r.command.size()));
        text.append('\n');
    }

    // State is only updated after a full pass; an opendir failure returns earlier and keeps the
    // previous sample.
    m_previous = std::move(seen);
    m_previousUptime = uptime;
    m_lastRowCount = int(rows.size());
    m_lastLinksRead = linksRead;
    result.ok = true;
    result.text = std::move(text);
    return result;
}

bool processIsSignalable(qint32 pid) {
    // 0 and negative ids name process groups, never one process.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

}  // namespace vigil
