#pragma once
// The rows of the kernel's TCP tables, /proc/net/tcp and /proc/net/tcp6, read
// in one place. Each row reads
//   "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
// with addresses as 8 (IPv4) or 32 (IPv6) hex digits, each 32-bit word
// printed in host order, and ports as 4 hex digits:
//   "   0: 0100007F:2CAA 0100007F:D3B2 01 00000000:00000400 00:00000000 00000000  1000        0 123456 1 ..."
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vigil {

struct ProcTcpRow {
    bool ipv6 = false;
    // Address bytes as the kernel holds them (network order); an IPv4 row
    // fills the first 4 and leaves the rest 0.
    unsigned char local[16] = {};
    unsigned localPort = 0;
    unsigned char remote[16] = {};
    unsigned remotePort = 0;
    unsigned state = 0;  // kernel TCP state: 0x01 established, 0x08 close wait, 0x0A listen...
    // The "tx_queue:rx_queue" field. On a connected socket tx_queue is what
    // was sent and not yet acknowledged, rx_queue what was received and not
    // yet read by the socket's application.
    std::uint32_t txQueue = 0;
    std::uint32_t rxQueue = 0;
    unsigned long long inode = 0;  // 0: no application holds the socket
};

// Calls fn for each row of a /proc/net/tcp (ipv6 false) or tcp6 (ipv6 true)
// text that it can read. The first line is the header and is skipped, and so
// is any row cut short or garbled before its inode. Never reads past the text.
void forEachProcTcpRow(std::string_view text, bool ipv6, const std::function<void(const ProcTcpRow&)>& fn);

// Reads a whole file of unknown length (as the files under /proc are); false
// when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace vigil
