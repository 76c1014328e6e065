#pragma once
// The machine's TCP sockets in one state (established or listening) with the
// processes that hold them, without starting a child process: from the
// kernel's socket diagnostics (NETLINK_SOCK_DIAG, asked for that state only),
// else from /proc/net/tcp and /proc/net/tcp6. Socket inodes are mapped to processes through the
// /proc/<pid>/fd links; the mapping is kept between reads, so a read only
// searches for sockets it has not seen before (the processes that held
// sockets before first), and stops as soon as every new socket is found.
// Sockets whose holder cannot be found (another user's processes) are looked
// for again after skipping 1, 2, 4 ... 64 reads.
//
// The table is printed as the open-files tool prints it with numeric
// addresses and ports (one row per holder, ordered by process id, then file
// descriptor), so that the callers' parsers read both the same way.
// Not thread-safe: one reader per thread (or per serial worker).
#include <QByteArray>
#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vigil {

enum class TcpState { Established = 0x01, Listen = 0x0A };

struct TcpSocketRow {
    qint32 pid = 0;
    int fd = -1;
    QByteArray command;  // the process name as the tool prints it (9 characters, escaped)
    bool ipv6 = false;
    QByteArray name;     // "10.0.0.5:52144->93.184.216.34:443", "*:3000", "[::1]:8000"
    TcpState state = TcpState::Established;
    unsigned long long inode = 0;
};

class TcpSocketTable {
public:
    // procRoot: the proc file system ("/proc"; tests pass a fixture tree).
    explicit TcpSocketTable(QString procRoot = QStringLiteral("/proc"));

    // The sockets in the given state with their holders; nothing when neither
    // table file can be read.
    std::optional<std::vector<TcpSocketRow>> read(TcpState state);
    // The same as the open-files tool's table text: a header line, then one
    // line per row ("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME").
    std::optional<QByteArray> readAsToolTable(TcpState state);
    static QByteArray toolTable(const std::vector<TcpSocketRow>& rows);

    // How many processes the last read searched for new sockets (0 when every
    // socket was known).
    int lastProcessesSearched() const { return m_lastSearched; }

    // The process name as the tool prints it: at most 9 bytes, blanks and
    // other unprintable bytes as \xNN.
    static QByteArray toolCommandName(const QByteArray& comm);

private:
    struct Owner {
        qint32 pid;
        int fd;
        QByteArray command;
    };
    struct Miss {
        unsigned long long retryAt;
        unsigned long long backoff;
    };
    struct Entry {
        unsigned long long inode;
        bool ipv6;
        unsigned char local[16];
        unsigned char remote[16];
        unsigned localPort;
        unsigned remotePort;
    };

    bool readTableFile(const char* file, bool ipv6, TcpState state, std::vector<Entry>& out);
    bool readDiag(bool ipv6, TcpState state, std::vector<Entry>& out);
    bool ownerStillHolds(const Owner& owner, unsigned long long inode) const;
    void searchOwners(std::unordered_map<unsigned long long, std::vector<Owner>>& wanted);
    bool scanProcess(qint32 pid, std::unordered_map<unsigned long long, std::vector<Owner>>& wanted, int& remaining);

    std::string m_root;
    bool m_useDiag = false;
    std::unordered_map<unsigned long long, std::vector<Owner>> m_owners;
    std::unordered_map<unsigned long long, Miss> m_missing;
    std::vector<qint32> m_holders;  // processes that held sockets at the last read
    unsigned long long m_reads = 0;
    int m_lastSearched = 0;
};

}  // namespace vigil
