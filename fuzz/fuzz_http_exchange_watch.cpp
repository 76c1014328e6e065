// The relay's watch on HTTP framing, fed what a client and a server send.
// The input is a run of pieces: one control byte (its low bit: from the
// client or from the server; the rest: the piece's length less one), then
// the piece. The same bytes are fed once in those pieces and once a byte at
// a time: where the bytes are split must not change what the watch says,
// and what it says must hang together.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http_exchange_watch.h"

namespace {

struct Said {
    bool firstHead, rest, incoming, head, answering, followed, answersFollowed;
    std::uint64_t heads;
    bool operator==(const Said&) const = default;
};

Said said(const vigil::HttpExchangeWatch& w) {
    return {w.firstHeadComplete(), w.atRest(), w.requestIncoming(), w.headIncoming(), w.answerUnderWay(),
            w.requestsFollowed(), w.answersFollowed(), w.headsBegun()};
}

void check(const vigil::HttpExchangeWatch& w, std::uint64_t clientBytes) {
    if (w.headIncoming() && !w.requestIncoming()) __builtin_trap();
    if (w.atRest() && (w.requestIncoming() || w.answerUnderWay() || !w.firstHeadComplete())) __builtin_trap();
    if (w.headsBegun() > clientBytes) __builtin_trap();
    if (w.firstHeadComplete() && w.headsBegun() == 0) __builtin_trap();
    // Requests it cannot follow are neither owed nor at rest.
    if (!w.requestsFollowed() && (w.requestIncoming() || w.atRest())) __builtin_trap();
    // Of answers it cannot follow it says neither that one is under way nor
    // that the exchange is at rest.
    if (!w.answersFollowed() && (w.answerUnderWay() || w.atRest())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vigil::HttpExchangeWatch pieces;
    vigil::HttpExchangeWatch bytes;
    std::uint64_t clientBytes = 0;
    std::uint64_t headsBefore = 0;
    bool lostBefore = false;
    bool answersLostBefore = false;
    std::size_t i = 0;
    while (i < size) {
        const bool fromClient = (data[i] & 1) != 0;
        const std::size_t n = std::min<std::size_t>((data[i] >> 1) + 1, size - i - 1);
        ++i;
        const std::string_view piece(reinterpret_cast<const char*>(data + i), n);
        i += n;
        if (fromClient) {
            pieces.clientBytes(piece);
            clientBytes += n;
        } else {
            pieces.serverBytes(piece);
        }
        for (char c : piece) (fromClient ? bytes.clientBytes({&c, 1}) : bytes.serverBytes({&c, 1}));
        check(pieces, clientBytes);
        if (pieces.headsBegun() < headsBefore) __builtin_trap();
        headsBefore = pieces.headsBegun();
        // Once it gives up on the client's requests, or on the answers, it does
        // for good.
        if (lostBefore && pieces.requestsFollowed()) __builtin_trap();
        lostBefore = !pieces.requestsFollowed();
        if (answersLostBefore && pieces.answersFollowed()) __builtin_trap();
        answersLostBefore = !pieces.answersFollowed();
        if (!(said(pieces) == said(bytes))) __builtin_trap();
    }
    return 0;
}
