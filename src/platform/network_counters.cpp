/*
 * Sums received and sent bytes over every line of /proc/net/dev under a root, reusing one buffer
 * between reads.
 */
#include "platform/network_counters.h"

#include <string_view>

#include "platform/proc_text.h"

namespace vigil {

ProcNetworkCounterReader::ProcNetworkCounterReader(const QString& root)
    : m_path(proc::joinRoot(root, "/proc/net/dev")) {}

std::optional<NetworkByteSums> ProcNetworkCounterReader::readByteSums() {
    if (!proc::readFile(m_path, m_buffer)) return std::nullopt;
    const std::string_view text = proc::textOf(m_buffer);
    NetworkByteSums sums;
    size_t lineStart = 0;
    for (std::string_view line; proc::nextLine(text, lineStart, line);) {
        // "  eth0: rx_bytes rx_packets errs drop fifo frame compressed multicast tx_bytes ..."
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;  // the two header lines
        size_t pos = colon + 1;
        std::uint64_t f[9];
        // Lines with fewer than nine numbers after the colon are skipped; field 0 is received
        // bytes and field 8 sent bytes, as in the layout above.
        if (proc::parseUnsignedFields(line, pos, f, 9) < 9) continue;
        // The sums are running totals, not rates.
        sums.down += f[0];
        sums.up += f[8];
    }
    return sums;
}

}  // namespace vigil
