#include "platform/port_listeners.h"

#include <QFile>

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/proc_text.h"

namespace vigil {

namespace {

// Inodes of the sockets listening on port in one /proc/net/tcp-style table:
// "sl local_address rem_address st ... inode", addresses "HEXADDR:HEXPORT",
// state 0A = LISTEN.
void collectListeners(const QByteArray& path, qint64 port, std::unordered_set<std::string>& inodes) {
    QByteArray buffer;
    if (!proc::readFile(path, buffer)) return;
    const std::string_view text = proc::textOf(buffer);
    size_t lineStart = 0;
    bool header = true;
    for (std::string_view line; proc::nextLine(text, lineStart, line);) {
        if (header) {
            header = false;
            continue;
        }
        std::string_view fields[10];
        int count = 0;
        size_t pos = 0;
        while (count < 10 && pos < line.size()) {
            while (pos < line.size() && line[pos] == ' ') ++pos;
            const size_t start = pos;
            while (pos < line.size() && line[pos] != ' ') ++pos;
            if (pos > start) fields[count++] = line.substr(start, pos - start);
        }
        if (count < 10 || fields[3] != "0A") continue;
        const std::string_view local = fields[1];
        const size_t colon = local.rfind(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view hex = local.substr(colon + 1);
        if (hex.empty() || hex.size() > 4) continue;
        qint64 value = 0;
        bool ok = true;
        for (char c : hex) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (digit < 0) {
                ok = false;
                break;
            }
            value = value * 16 + digit;
        }
        if (ok && value == port && fields[9] != "0") inodes.insert(std::string(fields[9]));
    }
}

}  // namespace

bool processListensOnPort(qint32 pid, qint64 port, const QString& procRoot) {
    if (pid <= 0 || port <= 0 || port > 65535) return false;
    const std::string base = QFile::encodeName(procRoot).toStdString() + "/" + std::to_string(pid);
    std::unordered_set<std::string> inodes;
    collectListeners(QByteArray::fromStdString(base + "/net/tcp"), port, inodes);
    collectListeners(QByteArray::fromStdString(base + "/net/tcp6"), port, inodes);
    if (inodes.empty()) return false;

    const std::string fdFolder = base + "/fd";
    DIR* dir = ::opendir(fdFolder.c_str());
    if (!dir) return false;
    bool found = false;
    std::string path;
    char link[128];
    while (!found) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        if (entry->d_name[0] == '.') continue;
        path.assign(fdFolder).append("/").append(entry->d_name);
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
