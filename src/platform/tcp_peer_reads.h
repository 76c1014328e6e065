#pragma once
// How many bytes a local client has read from its TCP socket, asked of the
// kernel's socket diagnostics (netlink sock_diag, as `ss -ti` shows it; no
// privilege needed). A relay on loopback cannot see this from its own side:
// the receiver opens its window only in steps of about 64 KiB, so a slow
// reader shows no acknowledged bytes for long stretches. The reader's socket
// is on this machine, though, and its tcp_info tells what arrived
// (bytes_received) and its queue what is still unread.
//
// Each connection is found by an exact lookup of its addresses, never by a
// dump of every socket on the machine.
//
// Where the diagnostics do not answer (a sandbox may refuse the netlink
// socket), the kernel's socket tables (/proc/net/tcp, tcp6) still tell what
// waits unread in the peer's socket; together with what that socket
// acknowledged, the caller can estimate what was read (see ReaderTally).
// Not thread-safe: one object per thread.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vigil {

// One connected TCP socket of ours, as this side sees it.
struct TcpEndpoints {
    sockaddr_storage local{};  // our end
    sockaddr_storage peer{};   // the other end, a socket on this machine
};

// What the kernel told about the peer's socket of one connection.
struct PeerRead {
    // The bytes the peer's application has read from its socket so far, from
    // the socket diagnostics, where they answered and an application holds
    // the peer socket.
    std::optional<std::uint64_t> read;
    // The bytes waiting unread in the peer socket, where `read` is unknown and
    // an application holds the peer socket: the queue in the diagnostics'
    // reply where that came without tcp_info, else, where they did not
    // answer, the socket's rx_queue in the socket tables.
    std::optional<std::uint64_t> unread;
};

class TcpPeerReads {
public:
    // The socket diagnostics' word on one connection. Answered: the kernel
    // replied about it with what it knows of the socket, or that there is no
    // such socket; an error reply is no answer (a kernel without the TCP
    // handler for these lookups answers every one with ENOENT). read and
    // unread as for PeerRead.
    struct DiagAnswer {
        bool answered = false;
        std::optional<std::uint64_t> read;
        std::optional<std::uint64_t> unread;
    };
    // Stands in for the kernel's socket diagnostics (tests): one answer per
    // connection, in order; missing answers count as not answered.
    using Diagnostics = std::function<std::vector<DiagAnswer>(const std::vector<TcpEndpoints>&)>;

    // Stands in for the kernel's end of the netlink socket (tests): takes the
    // requests of one send, back to back, and gives the datagrams that answer
    // them, each as the kernel would send it.
    using NetlinkStandIn = std::function<std::vector<std::string>(std::string_view requests)>;
    // Diagnostics that ask `kernel` what they would ask the kernel's own, and
    // read its replies the same way.
    static Diagnostics overNetlink(NetlinkStandIn kernel);

    // diagnostics: empty for the kernel's own. procNet: the folder of the
    // socket tables (tests pass a fixture folder).
    explicit TcpPeerReads(Diagnostics diagnostics = {}, std::string procNet = "/proc/net");
    ~TcpPeerReads();  // closes its netlink socket
    TcpPeerReads(const TcpPeerReads&) = delete;
    TcpPeerReads& operator=(const TcpPeerReads&) = delete;

    // Our end and the peer's end of a connected socket; nullopt when the
    // socket is not connected (or not TCP over IPv4/IPv6).
    static std::optional<TcpEndpoints> endpointsOf(int fd);

    // Whether the peer's end of stream has come in on our socket `fd`, of
    // which `read` bytes have been read and nothing is left unread: the
    // kernel counts an end of stream that came in as one byte received. Tells
    // an end of stream (whatever followed it) from a reset once a failure has
    // left the socket reading as ended either way. Nothing where the kernel
    // does not tell.
    static std::optional<bool> endOfStreamIn(int fd, std::uint64_t read);

    // For each connection, what its peer's socket tells: what the peer's
    // application read, from the socket diagnostics; what waits unread in
    // the peer's socket where their reply told its queue without what came
    // in (no tcp_info), or from the socket tables where they did not answer.
    // Both unknown where the peer socket is gone (closed by its application,
    // or not on this machine) or the connection's ends are not usable. The
    // diagnostics cost one round trip to the kernel per group of requests,
    // never a dump of every socket on the machine, and wait at most a
    // fraction of a second for the kernel; the table files are read at most
    // once each per call, and not at all when the diagnostics answered every
    // connection.
    std::vector<PeerRead> look(const std::vector<TcpEndpoints>& conns);

private:
    std::vector<DiagAnswer> diagnose(const std::vector<TcpEndpoints>& conns);
    std::vector<DiagAnswer> askKernel(const std::vector<TcpEndpoints>& conns);
    bool ensureOpen();
    void closeSocket();
    // Fills in `unread` for conns[i] of each i in `wanted` from the table files.
    void readTables(const std::vector<TcpEndpoints>& conns, const std::vector<std::size_t>& wanted,
                    std::vector<PeerRead>& out) const;

    Diagnostics m_diagnostics;
    std::string m_procNet;
    int m_fd = -1;
    std::uint32_t m_nextSeq = 1;
};

}  // namespace vigil
