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
// dump of every socket on the machine. Not thread-safe: one object per thread.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vigil {

// One connected TCP socket of ours, as this side sees it.
struct TcpEndpoints {
    sockaddr_storage local{};  // our end
    sockaddr_storage peer{};   // the other end, a socket on this machine
};

class TcpPeerReads {
public:
    TcpPeerReads();
    ~TcpPeerReads();  // closes its netlink socket
    TcpPeerReads(const TcpPeerReads&) = delete;
    TcpPeerReads& operator=(const TcpPeerReads&) = delete;

    // Our end and the peer's end of a connected socket; nullopt when the
    // socket is not connected (or not TCP over IPv4/IPv6).
    static std::optional<TcpEndpoints> endpointsOf(int fd);

    // For each connection, the bytes the peer's application has read from
    // its socket so far, or nullopt where the kernel does not tell (the peer
    // socket is gone, closed by its application or not on this machine;
    // diagnostics unavailable). The whole batch costs one round trip to the
    // kernel per group of requests, never a dump of every socket on the
    // machine. Waits at most a fraction of a second for the kernel.
    std::vector<std::optional<std::uint64_t>> read(const std::vector<TcpEndpoints>& conns);

private:
    bool ensureOpen();
    void closeSocket();
    // Asks for conns[first, last) in one send; false when the socket failed
    // and has to be opened afresh.
    bool askGroup(const std::vector<TcpEndpoints>& conns, std::size_t first, std::size_t last,
                  std::vector<std::optional<std::uint64_t>>& out);

    int m_fd = -1;
    std::uint32_t m_nextSeq = 1;
};

}  // namespace vigil
