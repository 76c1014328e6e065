/*
 * Checks whether a process listens on a TCP port in two steps: collect the inodes of listening
 * sockets on that port from the process's IPv4 and IPv6 tables, then look through its descriptor
 * links for a socket with one of those inodes. Inodes are kept as decimal text so they compare
 * directly with the text inside "socket:[...]".
 */
#include "platform/port_listeners.h"

#include <QFile>

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/proc_net_tcp.h"

namespace vigil {

namespace {

// Kernel TCP state of a listening socket (include/net/tcp_states.h).
constexpr unsigned kListen = 0x0A;

// Inodes of the sockets listening on port in one /proc/net/tcp-style table.
// A listener no application holds (inode 0) is nobody's.
void collectListeners(const std::string& path, bool ipv6, qint64 port, std::unordered_set<std::string>& inodes) {
    std::string text;
    if (!readWholeFile(path, text)) return;
    forEachProcTcpRow(text, ipv6, [&](const ProcTcpRow& row) {
        if (row.state == kListen && row.localPort == port && row.inode != 0) inodes.insert(std::to_string(row.inode));
    });
}

}  // namespace

bool processListensOnPort(qint32 pid, qint64 port, const QString& procRoot) {
    // Out-of-range pid or port is refused before any file is read.
    if (pid <= 0 || port <= 0 || port > 65535) return false;
    const std::string base = QFile::encodeName(procRoot).toStdString() + "/" + std::to_string(pid);
    std::unordered_set<std::string> inodes;
    collectListeners(base + "/net/tcp", false, port, inodes);
    collectListeners(base + "/net/tcp6", true, port, inodes);
    // With no listener on the port the descriptor folder is not read at all.
    if (inodes.empty()) return false;

    const std::string fdFolder = base + "/fd";
    DIR* dir = ::opendir(fdFolder.c_str());
    if (!dir) return false;
    bool found = false;
    std::string path;
    char link[128];
    // The loop stops at the first descriptor that matches.
    while (!found) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        if (entry->d_name[0] == '.') continue;
        path.assign(fdFolder).append("/").append(entry->d_name);
        // readlink adds no terminator, so the target is taken from its returned length only.
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        const std::string_view target(link, size_t(n));
        // "socket:[12345]"
        if (target.size() < 10 || target.substr(0, 8) != "socket:[" || target.back() != ']') continue;
        found = inodes.count(std::string(target.substr(8, target.size() - 9))) > 0;
    }
    ::closedir(dir);
    return found;
}

}  // namespace vigil
