#include "platform/network_counters.h"

#include <string_view>

#include "platform/proc_text.h"

namespace vigil {

ProcNetworkCounterReader::ProcNetworkCounterReader(const QString& root)
    : m_path(proc::joinRoot(root, "/proc/net/dev")) {}

std::optional<NetworkByteSums> ProcNetworkCounterReader::readByteSums() {
    if (!proc::readFile(m_path, m_buffer)) return std::nullopt;
    const std::string_view text(m_buffer.constData(), static_cast<size_t>(m_buffer.size()));
    NetworkByteSums sums;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // "  eth0: rx_bytes rx_packets errs drop fifo frame compressed multicast tx_bytes ..."
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;  // the two header lines
        size_t pos = colon + 1;
        std::uint64_t f[9];
        int got = 0;
        for (; got < 9; ++got) {
            const auto v = proc::parseUnsigned(line, pos);
            if (!v) break;
            f[got] = *v;
        }
        if (got < 9) continue;
        sums.down += f[0];
        sums.up += f[8];
    }
    return sums;
}

}  // namespace vigil
