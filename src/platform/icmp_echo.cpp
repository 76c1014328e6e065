/*
 * Sends one ICMP echo request and times its reply. openSocket picks the socket kind, preferring a
 * datagram ICMP socket and falling back to a raw one, and records in g_kind what worked so later
 * calls skip a kind that failed. echo builds a 64-byte request carrying this process's id and a
 * rising sequence number, sends it, then polls until the deadline, discarding everything but this
 * request's reply, and hands the round trip in microseconds to roundedAsTool. The outcome stays
 * Unavailable when the host is not an IPv4 address or no socket opens; once the request is sent,
 * or refused, it becomes NoReply.
 */
#include "platform/icmp_echo.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vigil::IcmpEcho {

namespace {

// Which socket kind worked last: 0 not tried, 1 datagram, 2 raw, 3 neither.
std::atomic<int> g_kind{0};
// Shared by every call, so concurrent echoes get different sequence numbers until the 16-bit value
// wraps.
std::atomic<unsigned> g_sequence{0};

// Sums big-endian 16-bit words, pads an odd last byte with a zero low byte, folds the carries back
// into 16 bits and returns the one's complement in host order, which is why the caller applies
// htons.
unsigned short checksum(const unsigned char* data, size_t length) {
    unsigned long sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += (unsigned(data[i]) << 8) | data[i + 1];
    if (length & 1) sum += unsigned(data[length - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<unsigned short>(~sum & 0xffff);
}

// A datagram socket is tried only while it has not failed (kind 0 or 1). Once raw worked (2),
// datagram is never tried again, and once both failed (3) nothing is tried. `kind` tells echo how
// to read replies.
int openSocket(int& kind) {
    const int known = g_kind.load();
    if (known == 3) return -1;
    if (known == 0 || known == 1) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0) {
            g_kind = kind = 1;
            return fd;
        }
    }
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        g_kind = kind = 2;
        return fd;
    }
    g_kind = 3;
    return -1;
}

}  // namespace

// Thresholds sit half a unit low so a value that rounds up into the next range takes its coarser
// form. For example, 45 gives 0.045, 1234 gives (1239/10)/100 = 1.23, 9995 gives (10045/100)/10 =
// 10.0, and 99950 gives 100450/1000 = 100.
double roundedAsTool(long long us) {
    if (us < 0) us = 0;
    if (us >= 100000 - 50) return double((us + 500) / 1000);
    if (us >= 10000 - 5) return double((us + 50) / 100) / 10.0;
    if (us >= 1000) return double((us + 5) / 10) / 100.0;
    return double(us) / 1000.0;
}

EchoResult echo(const QString& host, int timeoutMs) {
    EchoResult result;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Names are not resolved. A host that is not dotted IPv4 leaves the outcome Unavailable.
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &to.sin_addr) != 1) return result;
    int kind = 0;
    const int fd = openSocket(kind);
    if (fd < 0) return result;

    // On a datagram socket the id is never compared against the reply, only on a raw one.
    const unsigned short id = static_cast<unsigned short>(::getpid() & 0xffff);
    const unsigned short seq = static_cast<unsigned short>(++g_sequence & 0xffff);
    unsigned char packet[64] = {0};
    auto* header = reinterpret_cast<icmphdr*>(packet);
    header->type = ICMP_ECHO;
    header->code = 0;
    header->un.echo.id = htons(id);
    header->un.echo.sequence = htons(seq);
    // The payload bytes hold their own offsets.
    for (size_t i = sizeof(icmphdr); i < sizeof packet; ++i) packet[i] = static_cast<unsigned char>(i);
    // Computed while the checksum field is still zero.
    header->checksum = htons(checksum(packet, sizeof packet));

    const auto start = std::chrono::steady_clock::now();
    result.outcome = EchoResult::Outcome::NoReply;
    if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        ::close(fd);
        return result;  // unreachable network and the like: no reply, as the tool reports it
    }
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        pollfd p{fd, POLLIN, 0};
        // The extra millisecond keeps a remaining fraction that truncates to 0 from making poll
        // return at once and the loop spin.
        const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        const int ready = ::poll(&p, 1, wait);
        // An interrupted wait is retried with the time left recomputed.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        unsigned char reply[1500];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) continue;
        // Timestamped before the filtering, so the checks below add nothing to the round trip.
        const auto arrived = std::chrono::steady_clock::now();
        size_t offset = 0;
        if (kind == 2) {
            // A raw socket hands over the IP header too, and every ICMP
            // message of the machine: keep only this request's reply.
            if (n < ssize_t(sizeof(iphdr))) continue;
            // ihl counts 32-bit words: an ihl of 5 means a 20-byte header.
            offset = size_t(reinterpret_cast<const iphdr*>(reply)->ihl) * 4;
        }
        if (n < ssize_t(offset + sizeof(icmphdr))) continue;
        const auto* answer = reinterpret_cast<const icmphdr*>(reply + offset);
        if (answer->type != ICMP_ECHOREPLY || ntohs(answer->un.echo.sequence) != seq) continue;
        if (kind == 2 && ntohs(answer->un.echo.id) != id) continue;
        // The reply must come from the address the request went to.
        if (from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
        const long long us = std::chrono::duration_cast<std::chrono::microseconds>(arrived - start).count();
        result.outcome = EchoResult::Outcome::Reply;
        result.ms = roundedAsTool(us);
        break;
    }
    ::close(fd);
    return result;
}

}  // namespace vigil::IcmpEcho
