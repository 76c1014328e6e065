#include "platform/tcp_peer_reads.h"

#include "platform/proc_net_tcp.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

namespace vigil {

namespace {

// Requests per send. Every request is answered before the send returns, so
// the replies of a whole group sit in the receive buffer at once; at under
// 1.5 KiB each in memory, 64 fit the smallest buffer a system is likely to give.
constexpr std::size_t kGroup = 64;

// Each connection is looked at twice, one look right after the other (see
// readCount).
constexpr std::size_t kLooks = 2;
constexpr std::size_t kConnsPerGroup = kGroup / kLooks;

// The kernel answers a lookup at once; this only bounds a misbehaving kernel.
constexpr long kReplyWaitUs = 200 * 1000;

// Asked for, capped by net.core.rmem_max: room for a group's replies.
constexpr int kReceiveBuffer = 1 << 20;

// Kernel TCP states (include/net/tcp_states.h) in which the peer has taken
// our FIN in.
constexpr std::uint8_t kCloseWait = 8;
constexpr std::uint8_t kLastAck = 9;
constexpr std::uint8_t kClosing = 11;

bool finIn(unsigned state) { return state == kCloseWait || state == kLastAck || state == kClosing; }

// A count of what came in or waits in the queue, without our FIN: once in,
// the FIN counts as one byte and waits in the queue until the reader takes it
// along with the last data.
std::uint64_t lessOurFin(std::uint64_t count, bool finIn) { return count - (finIn && count > 0 ? 1 : 0); }

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
};
static_assert(sizeof(Request) == NLMSG_LENGTH(sizeof(inet_diag_req_v2)));
static_assert(sizeof(Request) % NLMSG_ALIGNTO == 0, "requests are packed back to back");

constexpr std::size_t kBytesReceivedEnd = offsetof(tcp_info, tcpi_bytes_received) + sizeof(std::uint64_t);

// One reply about the peer's socket.
struct Look {
    bool replied = false;
    bool answered = false;  // the reply was no error
    bool found = false;
    bool held = false;   // an application still holds the socket
    bool finIn = false;  // our FIN has come in
    std::uint32_t rqueue = 0;
    std::optional<std::uint64_t> received;  // tcpi_bytes_received, where asked for
};

// The lookup key of the peer's socket: its own local side is our peer
// address, its remote side our local address.
bool fillKey(const TcpEndpoints& conn, inet_diag_req_v2& req) {
    const sa_family_t family = conn.peer.ss_family;
    if (family != conn.local.ss_family) return false;
    if (family == AF_INET) {
        sockaddr_in peer;
        sockaddr_in local;
        std::memcpy(&peer, &conn.peer, sizeof(peer));
        std::memcpy(&local, &conn.local, sizeof(local));
        if (peer.sin_port == 0 || local.sin_port == 0) return false;
        req.id.idiag_sport = peer.sin_port;
        req.id.idiag_dport = local.sin_port;
        std::memcpy(req.id.idiag_src, &peer.sin_addr, sizeof(peer.sin_addr));
        std::memcpy(req.id.idiag_dst, &local.sin_addr, sizeof(local.sin_addr));
    } else if (family == AF_INET6) {
        // IPv4-mapped addresses need no care here: the kernel looks them
        // up among IPv4 sockets itself.
        sockaddr_in6 peer;
        sockaddr_in6 local;
        std::memcpy(&peer, &conn.peer, sizeof(peer));
        std::memcpy(&local, &conn.local, sizeof(local));
        if (peer.sin6_port == 0 || local.sin6_port == 0) return false;
        req.id.idiag_sport = peer.sin6_port;
        req.id.idiag_dport = local.sin6_port;
        std::memcpy(req.id.idiag_src, &peer.sin6_addr, sizeof(peer.sin6_addr));
        std::memcpy(req.id.idiag_dst, &local.sin6_addr, sizeof(local.sin6_addr));
        // A link-local peer only matches on its own interface.
        req.id.idiag_if = peer.sin6_scope_id;
    } else {
        return false;
    }
    req.sdiag_family = static_cast<std::uint8_t>(family);
    req.sdiag_protocol = IPPROTO_TCP;
    // An exact lookup is not filtered by state; all of them, to be plain.
    req.idiag_states = ~0u;
    req.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return true;
}

Look parseLook(const nlmsghdr* reply) {
    Look look;
    look.replied = true;
    if (reply->nlmsg_type == NLMSG_ERROR) {
        // ENOENT where the kernel has no such socket, but also where it has
        // no TCP handler for these lookups (every lookup then fails so): no
        // word on the reader either way, and the tables may still have one.
        // An error of 0 is a bare acknowledgement.
        int error = -1;
        if (reply->nlmsg_len >= NLMSG_LENGTH(sizeof(error)))
            std::memcpy(&error, NLMSG_DATA(reply), sizeof(error));
        look.answered = error == 0;
        return look;
    }
    look.answered = true;
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY) return look;
    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return look;
    inet_diag_msg msg;
    std::memcpy(&msg, NLMSG_DATA(reply), sizeof(msg));
    look.found = true;
    // No inode: no application holds the socket any more. A closed socket
    // lingers for a while (FIN_WAIT, LAST_ACK, or a TIME_WAIT stub without
    // tcp_info), but nobody reads from it.
    look.held = msg.idiag_inode != 0;
    look.finIn = finIn(msg.idiag_state);
    look.rqueue = msg.idiag_rqueue;

    const auto* base = reinterpret_cast<const unsigned char*>(reply);
    std::size_t at = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(inet_diag_msg)));
    while (at + sizeof(rtattr) <= reply->nlmsg_len) {
        rtattr attr;
        std::memcpy(&attr, base + at, sizeof(attr));
        if (attr.rta_len < sizeof(rtattr) || at + attr.rta_len > reply->nlmsg_len) break;
        if (attr.rta_type == INET_DIAG_INFO && attr.rta_len - RTA_LENGTH(0) >= kBytesReceivedEnd) {
            std::uint64_t value;
            std::memcpy(&value, base + at + RTA_LENGTH(offsetof(tcp_info, tcpi_bytes_received)), sizeof(value));
            look.received = value;
        }
        at += RTA_ALIGN(attr.rta_len);
    }
    return look;
}

// What the peer's application has read: what came in minus what still waits
// in its queue. The kernel reads the queue length lock-free a moment before
// bytes_received, so one look alone counts anything arriving in between as
// read: a whole 64 KiB burst on loopback. Hence two looks: bytes_received from the first,
// the queue from the second, taken later. Data arriving between them makes
// this an undercount, never an overcount, and the next ask catches up.
// Where the first reply came without tcp_info (or one too short to hold
// bytes_received), only the queue is known: it is given as unread, as the
// tables would give it.
TcpPeerReads::DiagAnswer answerOf(const Look& first, const Look& second) {
    TcpPeerReads::DiagAnswer answer;
    answer.answered = first.answered && second.answered;
    if (!first.found || !second.found || !first.held || !second.held) return answer;
    const std::uint64_t unread = lessOurFin(second.rqueue, second.finIn);
    if (!first.received) {
        answer.unread = unread;
        return answer;
    }
    const std::uint64_t dataIn = lessOurFin(*first.received, first.finIn);
    // Enough arriving between the looks can put more in the queue than the
    // first look saw come in. The reader is still there: say "nothing read"
    // rather than "gone"; the next ask is right again.
    answer.read = unread > dataIn ? 0 : dataIn - unread;
    return answer;
}

// Takes the replies in one datagram to requests baseSeq .. baseSeq + count - 1
// that have none yet; gives how many it took.
std::size_t takeReplies(const unsigned char* datagram, std::size_t size, std::uint32_t baseSeq, std::size_t count,
                        Look* looks) {
    std::size_t taken = 0;
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
        const auto* h = reinterpret_cast<const nlmsghdr*>(datagram + at);
        if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > size - at) break;
        at += NLMSG_ALIGN(h->nlmsg_len);
        const std::uint32_t k = h->nlmsg_seq - baseSeq;
        if (k >= count || looks[k].replied) continue;
        looks[k] = parseLook(h);
        ++taken;
    }
    return taken;
}

// Takes the replies to requests baseSeq .. baseSeq + count - 1; false when
// some did not come.
bool receiveLooks(int fd, std::uint32_t baseSeq, std::size_t count, Look* looks) {
    std::size_t left = count;
    bool lost = false;
    alignas(nlmsghdr) unsigned char buffer[16384];
    while (left > 0) {
        sockaddr_nl from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), lost ? MSG_DONTWAIT : 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS && !lost) {
            // Some replies did not fit the buffer and are lost; the kernel
            // answered during the send, so what did fit is all there already.
            lost = true;
            continue;
        }
        // A time-out, or the end of what fitted: what did not come stays unknown.
        if (n <= 0) return false;
        if (from.nl_pid != 0) continue;  // only the kernel answers
        left -= takeReplies(buffer, static_cast<std::size_t>(n), baseSeq, count, looks);
    }
    return !lost;
}

bool sendRequests(int fd, const Request* requests, std::size_t count) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t sent = ::sendto(fd, requests, count * sizeof(Request), 0,
                                      reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
        if (sent >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// Sends requests[0, count) numbered from baseSeq and fills looks[0, count)
// with the replies; false when some did not come.
using Exchange = std::function<bool(const Request* requests, std::size_t count, std::uint32_t baseSeq, Look* looks)>;

// Asks for conns[first, last) in one exchange, numbering the requests from
// nextSeq on; false when some replies did not come.
bool askGroup(const std::vector<TcpEndpoints>& conns, std::size_t first, std::size_t last, std::uint32_t& nextSeq,
              const Exchange& exchange, std::vector<TcpPeerReads::DiagAnswer>& out) {
    Request requests[kGroup];
    std::size_t index[kConnsPerGroup];  // asked connection -> position in conns
    std::size_t asked = 0;
    const std::uint32_t baseSeq = nextSeq;
    for (std::size_t i = first; i < last; ++i) {
        inet_diag_req_v2 body{};
        if (!fillKey(conns[i], body)) continue;
        for (std::size_t look = 0; look < kLooks; ++look) {
            const std::size_t k = asked * kLooks + look;
            Request& r = requests[k];
            r = Request{};
            r.header.nlmsg_len = sizeof(Request);
            r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
            r.header.nlmsg_flags = NLM_F_REQUEST;  // no dump, no ack: one reply or one error each
            r.header.nlmsg_seq = baseSeq + static_cast<std::uint32_t>(k);
            r.body = body;
            // Only the first look needs tcp_info; the second is the queue alone.
            if (look > 0) r.body.idiag_ext = 0;
        }
        index[asked++] = i;
    }
    if (asked == 0) return true;
    const std::size_t count = asked * kLooks;
    nextSeq = baseSeq + static_cast<std::uint32_t>(count);

    Look looks[kGroup];
    const bool complete = exchange(requests, count, baseSeq, looks);
    for (std::size_t j = 0; j < asked; ++j) out[index[j]] = answerOf(looks[j * kLooks], looks[j * kLooks + 1]);
    return complete;
}

// Asks for every connection, a group per exchange; stops at the first
// exchange that failed (false): a kernel that does not answer would cost the
// wait again per group.
bool askInGroups(const std::vector<TcpEndpoints>& conns, std::uint32_t& nextSeq, const Exchange& exchange,
                 std::vector<TcpPeerReads::DiagAnswer>& out) {
    for (std::size_t first = 0; first < conns.size(); first += kConnsPerGroup) {
        if (!askGroup(conns, first, std::min(conns.size(), first + kConnsPerGroup), nextSeq, exchange, out))
            return false;
    }
    return true;
}

// A connection's ends as the row of the peer's socket in a table file shows
// them: the peer's end as its local end, ours as its remote end, addresses
// as the row holds them (an IPv4 file's in the first 4 bytes).
struct RowKey {
    unsigned char peer[16] = {};
    unsigned peerPort = 0;
    unsigned char local[16] = {};
    unsigned localPort = 0;
};

// The key of conn in the tcp file (ipv6File false) or tcp6; false where the
// peer socket cannot be in that file. An IPv4 address can also be that of a
// dual-stack IPv6 socket, which tcp6 shows IPv4-mapped.
bool rowKey(const TcpEndpoints& conn, bool ipv6File, RowKey& key) {
    const sa_family_t family = conn.peer.ss_family;
    if (family != conn.local.ss_family) return false;
    key = RowKey{};
    if (family == AF_INET) {
        sockaddr_in peer;
        sockaddr_in local;
        std::memcpy(&peer, &conn.peer, sizeof(peer));
        std::memcpy(&local, &conn.local, sizeof(local));
        const std::size_t at = ipv6File ? 12 : 0;
        if (ipv6File) key.peer[10] = key.peer[11] = key.local[10] = key.local[11] = 0xFF;
        std::memcpy(key.peer + at, &peer.sin_addr, 4);
        std::memcpy(key.local + at, &local.sin_addr, 4);
        key.peerPort = ntohs(peer.sin_port);
        key.localPort = ntohs(local.sin_port);
    } else if (family == AF_INET6) {
        sockaddr_in6 peer;
        sockaddr_in6 local;
        std::memcpy(&peer, &conn.peer, sizeof(peer));
        std::memcpy(&local, &conn.local, sizeof(local));
        if (ipv6File) {
            std::memcpy(key.peer, &peer.sin6_addr, 16);
            std::memcpy(key.local, &local.sin6_addr, 16);
        } else {
            // Only an IPv4-mapped pair can be a plain IPv4 socket's.
            if (!IN6_IS_ADDR_V4MAPPED(&peer.sin6_addr) || !IN6_IS_ADDR_V4MAPPED(&local.sin6_addr)) return false;
            std::memcpy(key.peer, peer.sin6_addr.s6_addr + 12, 4);
            std::memcpy(key.local, local.sin6_addr.s6_addr + 12, 4);
        }
        key.peerPort = ntohs(peer.sin6_port);
        key.localPort = ntohs(local.sin6_port);
    } else {
        return false;
    }
    return key.peerPort != 0 && key.localPort != 0;
}

}  // namespace

TcpPeerReads::TcpPeerReads(Diagnostics diagnostics, std::string procNet)
    : m_diagnostics(std::move(diagnostics)), m_procNet(std::move(procNet)) {}

TcpPeerReads::~TcpPeerReads() { closeSocket(); }

std::optional<bool> TcpPeerReads::endOfStreamIn(int fd, std::uint64_t read) {
    tcp_info info{};
    socklen_t len = sizeof(info);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || len < kBytesReceivedEnd) return std::nullopt;
    if (info.tcpi_bytes_received < read) return std::nullopt;
    return info.tcpi_bytes_received > read;
}

std::optional<TcpEndpoints> TcpPeerReads::endpointsOf(int fd) {
    int type = 0;
    int protocol = 0;
    socklen_t len = sizeof(type);
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return std::nullopt;
    len = sizeof(protocol);
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) != 0 || protocol != IPPROTO_TCP)
        return std::nullopt;
    TcpEndpoints ends;
    len = sizeof(ends.local);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &len) != 0) return std::nullopt;
    len = sizeof(ends.peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.peer), &len) != 0) return std::nullopt;
    const sa_family_t family = ends.local.ss_family;
    if ((family != AF_INET && family != AF_INET6) || ends.peer.ss_family != family) return std::nullopt;
    return ends;
}

std::vector<PeerRead> TcpPeerReads::look(const std::vector<TcpEndpoints>& conns) {
    std::vector<PeerRead> out(conns.size());
    if (conns.empty()) return out;
    const std::vector<DiagAnswer> answers = diagnose(conns);
    std::vector<std::size_t> unanswered;
    for (std::size_t i = 0; i < conns.size(); ++i) {
        if (answers[i].answered) {
            out[i].read = answers[i].read;
            out[i].unread = answers[i].unread;
        } else {
            unanswered.push_back(i);
        }
    }
    if (!unanswered.empty()) readTables(conns, unanswered, out);
    return out;
}

std::vector<TcpPeerReads::DiagAnswer> TcpPeerReads::diagnose(const std::vector<TcpEndpoints>& conns) {
    if (!m_diagnostics) return askKernel(conns);
    std::vector<DiagAnswer> answers = m_diagnostics(conns);
    answers.resize(conns.size());
    return answers;
}

std::vector<TcpPeerReads::DiagAnswer> TcpPeerReads::askKernel(const std::vector<TcpEndpoints>& conns) {
    std::vector<DiagAnswer> out(conns.size());
    if (conns.empty() || !ensureOpen()) return out;
    const int fd = m_fd;
    const Exchange overSocket = [fd](const Request* requests, std::size_t count, std::uint32_t baseSeq, Look* looks) {
        return sendRequests(fd, requests, count) && receiveLooks(fd, baseSeq, count, looks);
    };
    // A socket that failed once gets no second chance in this batch, and is
    // opened afresh next time.
    if (!askInGroups(conns, m_nextSeq, overSocket, out)) closeSocket();
    return out;
}

TcpPeerReads::Diagnostics TcpPeerReads::overNetlink(NetlinkStandIn kernel) {
    return [kernel = std::move(kernel), nextSeq = std::uint32_t{1}](const std::vector<TcpEndpoints>& conns) mutable {
        const Exchange overStandIn = [&kernel](const Request* requests, std::size_t count, std::uint32_t baseSeq,
                                               Look* looks) {
            const std::vector<std::string> datagrams =
                kernel(std::string_view(reinterpret_cast<const char*>(requests), count * sizeof(Request)));
            std::size_t left = count;
            // Each datagram as a receive would take it: aligned, cut to the buffer.
            alignas(nlmsghdr) unsigned char buffer[16384];
            for (const std::string& datagram : datagrams) {
                const std::size_t size = std::min(datagram.size(), sizeof(buffer));
                std::memcpy(buffer, datagram.data(), size);
                left -= takeReplies(buffer, size, baseSeq, count, looks);
            }
            return left == 0;
        };
        std::vector<DiagAnswer> out(conns.size());
        askInGroups(conns, nextSeq, overStandIn, out);
        return out;
    };
}

// Each file is read at most once, and only while some connection not found
// yet can be in it: tcp first, then tcp6. An IPv4 connection not found in tcp
// is looked for in tcp6 too: its peer may be a dual-stack IPv6 socket, shown
// there IPv4-mapped. With thousands of sockets on the machine a file costs
// the kernel a while to print.
void TcpPeerReads::readTables(const std::vector<TcpEndpoints>& conns, const std::vector<std::size_t>& wanted,
                              std::vector<PeerRead>& out) const {
    std::string text;
    for (const bool ipv6File : {false, true}) {
        // The connections to look for here, by their ports.
        std::unordered_multimap<std::uint32_t, std::pair<std::size_t, RowKey>> byPorts;
        for (const std::size_t i : wanted) {
            RowKey key;
            if (!out[i].unread && rowKey(conns[i], ipv6File, key))
                byPorts.emplace(key.peerPort << 16 | key.localPort, std::make_pair(i, key));
        }
        if (byPorts.empty() || !readWholeFile(m_procNet + (ipv6File ? "/tcp6" : "/tcp"), text)) continue;
        const std::size_t addressSize = ipv6File ? 16 : 4;
        forEachProcTcpRow(text, ipv6File, [&](const ProcTcpRow& row) {
            // No inode: no application holds the socket, so nobody reads
            // from it (a closed socket lingers for a while).
            if (row.inode == 0) return;
            const auto [from, to] = byPorts.equal_range(row.localPort << 16 | row.remotePort);
            for (auto it = from; it != to; ++it) {
                const auto& [i, key] = it->second;
                if (out[i].unread || std::memcmp(row.local, key.peer, addressSize) != 0 ||
                    std::memcmp(row.remote, key.local, addressSize) != 0)
                    continue;
                out[i].unread = lessOurFin(row.rxQueue, finIn(row.state));
            }
        });
    }
}

bool TcpPeerReads::ensureOpen() {
    if (m_fd >= 0) return true;
    // Opening is one cheap call, so a failed open is simply tried again next time.
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (m_fd < 0) return false;
    const timeval wait{0, kReplyWaitUs};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    const int size = kReceiveBuffer;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    return true;
}

// Closing drops any reply still on its way, so a late one can never be taken
// for the answer to a later request.
void TcpPeerReads::closeSocket() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

}  // namespace vigil
