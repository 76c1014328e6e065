#include "platform/reader_tally.h"

#include <algorithm>

namespace vigil {

namespace {

// How far `now` goes beyond the highest value seen so far, which it becomes
// the new highest of. A first value only sets the base.
std::uint64_t growth(std::optional<std::uint64_t>& highest, const std::optional<std::uint64_t>& now) {
    if (!now) return 0;
    if (!highest) {
        highest = now;
        return 0;
    }
    if (*now <= *highest) return 0;
    const std::uint64_t grew = *now - *highest;
    highest = now;
    return grew;
}

}  // namespace

std::uint64_t ReaderTally::look(const ReaderLook& l) {
    std::optional<std::uint64_t> read = l.read;
    if (!read && l.acked && l.unread) read = *l.acked > *l.unread ? *l.acked - *l.unread : 0;
    const std::uint64_t acked = growth(m_acked, l.acked);
    return std::max(acked, growth(m_read, read));
}

void ReaderTally::reset() {
    m_acked.reset();
    m_read.reset();
}

}  // namespace vigil
