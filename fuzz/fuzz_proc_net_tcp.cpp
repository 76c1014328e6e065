// The kernel's TCP tables read row by row straight from the input, which ends
// where the input ends (no terminating NUL to stop at); then the input as the
// tcp and tcp6 tables in which a few connections' unread queues are looked
// for, where the socket diagnostics did not answer.
#include "fuzz_support.h"
#include "platform/proc_net_tcp.h"
#include "platform/tcp_peer_reads.h"

#include <arpa/inet.h>

#include <string_view>

VIGIL_FUZZ_INIT

namespace {

vigil::TcpEndpoints ends(int family, const char* local, std::uint16_t localPort, const char* peer,
                         std::uint16_t peerPort) {
    vigil::TcpEndpoints e;
    if (family == AF_INET) {
        auto* l = reinterpret_cast<sockaddr_in*>(&e.local);
        auto* p = reinterpret_cast<sockaddr_in*>(&e.peer);
        l->sin_family = p->sin_family = AF_INET;
        ::inet_pton(AF_INET, local, &l->sin_addr);
        ::inet_pton(AF_INET, peer, &p->sin_addr);
        l->sin_port = htons(localPort);
        p->sin_port = htons(peerPort);
    } else {
        auto* l = reinterpret_cast<sockaddr_in6*>(&e.local);
        auto* p = reinterpret_cast<sockaddr_in6*>(&e.peer);
        l->sin6_family = p->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, local, &l->sin6_addr);
        ::inet_pton(AF_INET6, peer, &p->sin6_addr);
        l->sin6_port = htons(localPort);
        p->sin6_port = htons(peerPort);
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const bool ipv6 : {false, true}) {
        vigil::forEachProcTcpRow(text, ipv6, [](const vigil::ProcTcpRow& row) {
            if (row.localPort > 0xFFFF || row.remotePort > 0xFFFF || row.state > 0xFF) __builtin_trap();
        });
    }

    const QString root = vigil::fuzz::scratch() + QStringLiteral("/peer-net");
    const auto parts = vigil::fuzz::pieces(data, size, 2);
    vigil::fuzz::place(root, QStringLiteral("tcp"), parts[0]);
    vigil::fuzz::place(root, QStringLiteral("tcp6"), parts[1]);
    static const std::vector<vigil::TcpEndpoints> conns = {
        ends(AF_INET, "127.0.0.1", 8080, "127.0.0.1", 50000),
        ends(AF_INET, "127.0.0.1", 8080, "127.0.0.1", 50002),
        ends(AF_INET6, "::1", 8080, "::1", 50001),
        ends(AF_INET6, "::ffff:127.0.0.1", 8080, "::ffff:127.0.0.1", 50003),
    };
    vigil::TcpPeerReads reads(
        [](const std::vector<vigil::TcpEndpoints>& c) {
            return std::vector<vigil::TcpPeerReads::DiagAnswer>(c.size());
        },
        QFile::encodeName(root).toStdString());
    const std::vector<vigil::PeerRead> got = reads.look(conns);
    if (got.size() != conns.size()) __builtin_trap();
    for (const vigil::PeerRead& r : got)
        if (r.read) __builtin_trap();  // nothing answered, so nothing read
    return 0;
}
