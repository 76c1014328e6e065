/*
 * Lists the TCP sockets in one state together with the processes that hold them. read gathers
 * endpoint entries from netlink socket diagnostics or from the /proc/net table files. It keeps
 * each owner from the previous read whose fd link still names the same inode, and searches
 * /proc/<pid>/fd for the remaining inodes, scanning earlier holders first. Inodes with no holder
 * found are given a later retry. m_owners, m_missing and m_holders carry state from one read to
 * the next, m_reads numbers the reads for the retry schedule, and toolTable formats the resulting
 * rows.
 */
#include "platform/socket_table.h"

#include "platform/proc_net_tcp.h"

#include <QFile>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace vigil {

namespace {

// Cap on the reads skipped between searches for an unfound socket's holder; the doubling 1, 2, 4
// ... stops at 64.
constexpr unsigned long long kMaxBackoff = 64;

bool isWildcard(const unsigned char* address, bool ipv6) {
    const int n = ipv6 ? 16 : 4;
    for (int i = 0; i < n; ++i)
        if (address[i]) return false;
    return true;
}

// Writes address:port, with IPv6 addresses in brackets so that the colon before the port stays
// unambiguous.
void appendEndpoint(QByteArray& out, const unsigned char* address, unsigned port, bool ipv6) {
    if (isWildcard(address, ipv6)) {
        out.append('*');
    } else {
        char text[INET6_ADDRSTRLEN] = {0};
        ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, address, text, sizeof text);
        if (ipv6) out.append('[');
        out.append(text);
        if (ipv6) out.append(']');
    }
    out.append(':');
    out.append(QByteArray::number(port));
}

// The process name from /proc/<pid>/comm with any trailing newlines removed; a null array when the
// file cannot be read.
QByteArray readComm(const std::string& root, qint32 pid) {
    std::string text;
    if (!readWholeFile(root + "/" + std::to_string(pid) + "/comm", text)) return QByteArray();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The inode of a "socket:[12345]" link text, or 0.
unsigned long long socketInode(const char* link, ssize_t len) {
    static constexpr char prefix[] = "socket:[";
    constexpr ssize_t prefixLen = sizeof prefix - 1;
    // Needs at least one character between the brackets, so "socket:[]" and links to pipes, files
    // or anything else yield 0.
    if (len <= prefixLen + 1 || std::memcmp(link, prefix, prefixLen) != 0 || link[len - 1] != ']') return 0;
    unsigned long long inode = 0;
    for (ssize_t i = prefixLen; i < len - 1; ++i) {
        // Any non-digit makes the whole link text invalid rather than producing a partial number.
        if (link[i] < '0' || link[i] > '9') return 0;
        inode = inode * 10 + unsigned(link[i] - '0');
    }
    return inode;
}

}  // namespace

// Asks the kernel for the sockets of one family in one state only, so that a
// machine with thousands of connections in TIME_WAIT costs nothing extra.
bool TcpSocketTable::readDiag(bool ipv6, TcpState state, std::vector<Entry>& out) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    // One netlink header followed by the v2 request; NLM_F_DUMP asks for every matching socket,
    // sent as a series of messages that ends with NLMSG_DONE.
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = ipv6 ? AF_INET6 : AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // idiag_states is a bitmask indexed by state number: Established (1) sets bit 1, value 2, and
    // Listen (10) sets bit 10, value 1024.
    message.request.idiag_states = 1u << unsigned(state);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return false;
    }
    // Aligned for nlmsghdr so that headers can be read in place. One recv may carry several
    // messages, and receiving goes on until NLMSG_DONE or an error message arrives.
    alignas(nlmsghdr) char buffer[32768];
    bool done = false;
    bool ok = true;
    while (!done) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A zero-length read ends the loop without NLMSG_DONE; ok stays true, so the entries
        // collected so far count as the table.
        if (n == 0) break;
        int left = int(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                done = true;
                break;
            }
            // Messages too short to hold an inet_diag_msg are skipped instead of being read past
            // their end.
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // Inode 0 is skipped because socketInode uses 0 to mean "not a socket", so no fd link
            // could ever match it.
            if (msg->idiag_state != unsigned(state) || msg->idiag_inode == 0) continue;
            Entry e{};
            e.inode = msg->idiag_inode;
            e.ipv6 = ipv6;
            // Only 4 bytes are copied for IPv4; the rest of local and remote stay zero from the
            // value-initialised Entry.
            std::memcpy(e.local, msg->id.idiag_src, ipv6 ? 16 : 4);
            std::memcpy(e.remote, msg->id.idiag_dst, ipv6 ? 16 : 4);
            // Ports arrive in network byte order.
            e.localPort = ntohs(msg->id.idiag_sport);
            e.remotePort = ntohs(msg->id.idiag_dport);
            out.push_back(e);
        }
    }
    ::close(fd);
    return ok;
}

// Diagnostics are tried only for the live /proc. A fixture tree is read through its table files,
// since netlink would describe this machine's sockets instead.
TcpSocketTable::TcpSocketTable(QString procRoot)
    : m_root(QFile::encodeName(procRoot).toStdString()), m_useDiag(procRoot == QLatin1String("/proc")) {}

// Cuts to the first 9 bytes and then escapes each byte at or below space, or at or above 0x7f. For
// example, "my server" (9 bytes) becomes "my\x20server", so the output can be longer than 9
// characters.
QByteArray TcpSocketTable::toolCommandName(const QByteArray& comm) {
    QByteArray out;
    const QByteArray cut = comm.left(9);
    for (const char ch : cut) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f) {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out.append(esc);
        } else {
            out.append(ch);
        }
    }
    return out;
}

// Returns false only when the file cannot be read, so a readable table with no rows in this state
// still counts as read.
bool TcpSocketTable::readTableFile(const char* file, bool ipv6, TcpState state, std::vector<Entry>& out) {
    std::string text;
    if (!readWholeFile(m_root + "/net/" + file, text)) return false;
    forEachProcTcpRow(text, ipv6, [&](const ProcTcpRow& row) {
        if (row.state != unsigned(state) || row.inode == 0) return;
        Entry e{};
        e.inode = row.inode;
        e.ipv6 = ipv6;
        std::memcpy(e.local, row.local, sizeof e.local);
        std::memcpy(e.remote, row.remote, sizeof e.remote);
        e.localPort = row.localPort;
        e.remotePort = row.remotePort;
        out.push_back(e);
    });
    return true;
}

// A closed fd, an fd number reused for another socket, or an exited process all give false, so the
// owner is searched for again.
bool TcpSocketTable::ownerStillHolds(const Owner& owner, unsigned long long inode) const {
    char path[96];
    std::snprintf(path, sizeof path, "/%d/fd/%d", owner.pid, owner.fd);
    const std::string full = m_root + path;
    char link[64];
    const ssize_t len = ::readlink(full.c_str(), link, sizeof link);
    return len > 0 && socketInode(link, len) == inode;
}

// remaining drops only when an inode gets its first owner. An inode shared by several processes
// therefore collects every holder among the processes that are scanned before remaining reaches
// zero.
bool TcpSocketTable::scanProcess(qint32 pid, std::unordered_map<unsigned long long, std::vector<Owner>>& wanted,
                                 int& remaining) {
    const std::string fdDir = m_root + "/" + std::to_string(pid) + "/fd";
    // The directory is opened as a descriptor so that readlinkat resolves each entry relative to
    // it. An fd directory that cannot be opened, such as another user's process or one that has
    // exited, yields false.
    const int dirFd = ::open(fdDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool found = false;
    QByteArray comm;
    while (dirent* entry = ::readdir(dir)) {
        // Skips "." and ".." and any other entry that does not start with a digit.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        char link[64];
        const ssize_t len = ::readlinkat(dirFd, entry->d_name, link, sizeof link);
        const unsigned long long inode = len > 0 ? socketInode(link, len) : 0;
        if (!inode) continue;
        const auto it = wanted.find(inode);
        if (it == wanted.end()) continue;
        // The name is read at most once per scan, and only for a process that holds a wanted
        // socket.
        if (comm.isNull()) comm = toolCommandName(readComm(m_root, pid));
        if (it->second.empty()) --remaining;
        it->second.push_back(Owner{pid, std::atoi(entry->d_name), comm});
        found = true;
    }
    ::closedir(dir);
    return found;
}

void TcpSocketTable::searchOwners(std::unordered_map<unsigned long long, std::vector<Owner>>& wanted) {
    // remaining counts the wanted inodes that still have no owner; both passes stop as soon as it
    // reaches zero.
    int remaining = int(wanted.size());
    std::unordered_set<qint32> searched;
    // The processes that held sockets before are the likeliest holders.
    for (const qint32 pid : m_holders) {
        if (remaining <= 0) return;
        // searched stops a process from being scanned twice, whether it is listed twice among the
        // holders or met again in /proc.
        if (!searched.insert(pid).second) continue;
        ++m_lastSearched;
        scanProcess(pid, wanted, remaining);
    }
    DIR* proc = ::opendir(m_root.c_str());
    if (!proc) return;
    while (remaining > 0) {
        dirent* entry = ::readdir(proc);
        if (!entry) break;
        const char* name = entry->d_name;
        // Only whole positive decimal numbers within qint32 are taken as process directories;
        // names starting with '0' are excluded.
        if (name[0] < '1' || name[0] > '9') continue;
        char* end = nullptr;
        const long pid = std::strtol(name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid > 0x7fffffff) continue;
        if (!searched.insert(qint32(pid)).second) continue;
        ++m_lastSearched;
        scanProcess(qint32(pid), wanted, remaining);
    }
    ::closedir(proc);
}

std::optional<std::vector<TcpSocketRow>> TcpSocketTable::read(TcpState state) {
    // m_reads numbers this read, and each Miss::retryAt is compared against it below.
    ++m_reads;
    m_lastSearched = 0;
    std::vector<Entry> entries;
    // The kernel's socket diagnostics where they answer (the live /proc
    // only), else the table files.
    bool read = false;
    if (m_useDiag) {
        std::vector<Entry> v4, v6;
        if (readDiag(false, state, v4) && readDiag(true, state, v6)) {
            entries = std::move(v4);
            entries.insert(entries.end(), v6.begin(), v6.end());
            read = true;
        } else {
            // If either family's diagnostics fail, diagnostics stay off for the life of this
            // object and the table files are used from then on.
            m_useDiag = false;
        }
    }
    if (!read) {
        const bool v4 = readTableFile("tcp", false, state, entries);
        const bool v6 = readTableFile("tcp6", true, state, entries);
        // One readable file is enough; a system without tcp6, for example, still produces IPv4
        // rows.
        if (!v4 && !v6) return std::nullopt;
    }

    // Known sockets whose holder still holds them are kept; the rest are new.
    std::unordered_map<unsigned long long, std::vector<Owner>> owners;
    std::unordered_map<unsigned long long, std::vector<Owner>> wanted;
    std::unordered_map<unsigned long long, Miss> missing;
    for (const Entry& e : entries) {
        // An inode that appears twice is handled only once.
        if (owners.count(e.inode) || wanted.count(e.inode) || missing.count(e.inode)) continue;
        if (const auto known = m_owners.find(e.inode); known != m_owners.end()) {
            std::vector<Owner> still;
            for (const Owner& o : known->second)
                if (ownerStillHolds(o, e.inode)) still.push_back(o);
            if (!still.empty()) {
                owners.emplace(e.inode, std::move(still));
                continue;
            }
        } else if (const auto miss = m_missing.find(e.inode); miss != m_missing.end()) {
            // Still inside its backoff: the earlier Miss is carried over unchanged and no search
            // is made for this inode.
            if (m_reads < miss->second.retryAt) {
                missing.emplace(e.inode, miss->second);
                continue;
            }
            missing.emplace(e.inode, miss->second);  // looked for again below
        }
        // New inodes, known inodes whose owners have all let go, and misses whose retry is due are
        // searched for.
        wanted.emplace(e.inode, std::vector<Owner>{});
    }
    if (!wanted.empty()) searchOwners(wanted);
    for (auto& [inode, found] : wanted) {
        if (!found.empty()) {
            missing.erase(inode);
            owners.emplace(inode, std::move(found));
            continue;
        }
        // Not found: look again after a growing number of reads.
        const auto before = missing.find(inode);
        // The backoff doubles from the previous miss, or starts at 1. A first miss at read 5 gets
        // backoff 1 and retryAt 7, so read 6 is skipped. A miss again at read 7 gets backoff 2 and
        // retryAt 10, so reads 8 and 9 are skipped.
        const unsigned long long backoff =
            before == missing.end() ? 1 : std::min(before->second.backoff * 2, kMaxBackoff);
        missing[inode] = Miss{m_reads + backoff + 1, backoff};
    }
    // Replacing the maps whole drops sockets that have left the table, so both maps hold only
    // inodes seen in this read.
    m_owners = std::move(owners);
    m_missing = std::move(missing);

    std::vector<TcpSocketRow> rows;
    std::vector<qint32> holders;
    for (const Entry& e : entries) {
        const auto it = m_owners.find(e.inode);
        if (it == m_owners.end()) continue;
        QByteArray name;
        appendEndpoint(name, e.local, e.localPort, e.ipv6);
        // Listening sockets show only the local endpoint; other states show local->remote.
        if (state != TcpState::Listen) {
            name.append("->");
            appendEndpoint(name, e.remote, e.remotePort, e.ipv6);
        }
        // One row per holder: a socket held by two processes yields two rows with the same name
        // and inode.
        for (const Owner& o : it->second) {
            rows.push_back(TcpSocketRow{o.pid, o.fd, o.command, e.ipv6, name, state, e.inode});
            holders.push_back(o.pid);
        }
    }
    // The same inode can appear in both files only in theory; one row per holder.
    std::sort(rows.begin(), rows.end(), [](const TcpSocketRow& a, const TcpSocketRow& b) {
        return a.pid != b.pid ? a.pid < b.pid : a.fd < b.fd;
    });
    // Sorting by pid and then fd makes duplicates adjacent, so unique keeps one row for each pid
    // and fd pair.
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const TcpSocketRow& a, const TcpSocketRow& b) { return a.pid == b.pid && a.fd == b.fd; }),
               rows.end());
    // holders becomes the sorted, distinct pids of this read, which the binary_search below relies
    // on.
    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    // Keep earlier holders too: a process that held sockets tends to open more.
    for (const qint32 pid : m_holders)
        if (!std::binary_search(holders.begin(), holders.end(), pid) && holders.size() < 256) holders.push_back(pid);
    // Earlier holders are appended only while fewer than 256 pids are kept, so the cap limits the
    // carried-over pids and not this read's own.
    m_holders = std::move(holders);
    return rows;
}

// Fixed text fills the columns that are not read. For example, pid 42 with fd 7 listening on
// *:3000 prints "srv 42 - 7u IPv4 12345 0t0 TCP *:3000 (LISTEN)", and an empty command prints "?".
QByteArray TcpSocketTable::toolTable(const std::vector<TcpSocketRow>& rows) {
    QByteArray text("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n");
    for (const TcpSocketRow& r : rows) {
        text.append(r.command.isEmpty() ? QByteArray("?") : r.command);
        text.append(' ');
        text.append(QByteArray::number(r.pid));
        text.append(" - ");
        text.append(QByteArray::number(r.fd));
        text.append(r.ipv6 ? "u IPv6 " : "u IPv4 ");
        text.append(QByteArray::number(r.inode));
        text.append(" 0t0 TCP ");
        text.append(r.name);
        text.append(r.state == TcpState::Listen ? " (LISTEN)\n" : " (ESTABLISHED)\n");
    }
    return text;
}

std::optional<QByteArray> TcpSocketTable::readAsToolTable(TcpState state) {
    // Nothing when read finds neither table; otherwise the text, which is only the header when no
    // socket has a found holder.
    const auto rows = read(state);
    if (!rows) return std::nullopt;
    return toolTable(*rows);
}

}  // namespace vigil
