#pragma once
// What a client took of an answer held for it, told look by look from what
// the kernel says about the client's socket. Two figures count what it took:
// the bytes its socket acknowledged, and what its application read. The
// second is the one that shows a slow reader on loopback, where the window
// opens in steps of tens of KiB; it comes from the socket diagnostics where
// they answer, else it is estimated as acknowledged less still unread.
// No sockets here: the caller looks, this only does the sums.
#include <cstdint>
#include <optional>

namespace vigil {

// One look at a client's socket, each figure where the kernel told it.
struct ReaderLook {
    std::optional<std::uint64_t> acked;   // of the bytes sent to the client, those its socket acknowledged
    std::optional<std::uint64_t> read;    // what the client's application read from its socket (socket diagnostics)
    std::optional<std::uint64_t> unread;  // what waits unread in the client's socket (its rx_queue in /proc/net/tcp)
};

class ReaderTally {
public:
    // What the client took since the last look: the larger of what its
    // acknowledged count and its read count grew by. 0 at the first look
    // (after construction or reset()), which only sets the bases.
    //
    // The read count is `read` where known, else `acked - unread` (0 where
    // more is unread than acknowledged): what was read since the last look is
    // what was acknowledged since, less what the unread queue grew by. Taken
    // with `acked` sampled before `unread`, the estimate can lag the truth but
    // never run ahead of it.
    //
    // Each count grows only beyond the highest value seen since the reset: a
    // count that goes backwards (a lagging estimate, a change of source)
    // takes nothing, and nothing is counted twice. A figure unknown at a look
    // keeps its base, and its growth is counted at the next look that knows it.
    std::uint64_t look(const ReaderLook& l);

    // The answer is no longer held: the next look starts afresh.
    void reset();

private:
    std::optional<std::uint64_t> m_acked;  // the highest seen since the reset
    std::optional<std::uint64_t> m_read;
};

}  // namespace vigil
