// The relay's slot rule, fed what passes through a connection and when. The
// input is a run of steps: one control byte (its low three bits: what
// happens; the rest: how many quarter seconds pass first), then what the
// step needs (a length and the bytes of a piece, or a count of bytes taken).
// After every step what the rule says must hang together, now and later.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/connection_progress.h"

namespace {

using vigil::ConnectionProgress;
using TimePoint = ConnectionProgress::TimePoint;

void check(const ConnectionProgress& p, TimePoint now, const vigil::ProgressLimits& limits) {
    const vigil::HttpExchangeWatch& w = p.watch();
    if (p.headOwed() != w.headIncoming()) __builtin_trap();
    if (p.headOwed() && p.headSince() > now) __builtin_trap();
    for (const auto later : {std::chrono::milliseconds(0), std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
                             std::chrono::milliseconds(10000), std::chrono::milliseconds(60000)}) {
        const TimePoint t = now + later;
        const auto stalled = p.stalledSince(t, limits);
        const auto resting = p.restingSince(t, limits);
        if (stalled && *stalled > t) __builtin_trap();
        if (resting && *resting > t - limits.stallGrace) __builtin_trap();
        if (stalled && resting) __builtin_trap();
        if (resting && !w.atRest()) __builtin_trap();
        // A whole request waiting for its answer, or an answer arriving that
        // the client takes as it comes, is never the client's stall.
        if (stalled && w.requestsFollowed() && !p.isAnswerHeld() && (!w.requestIncoming() || w.answerUnderWay()))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vigil::ProgressLimits limits;
    TimePoint now = TimePoint{} + std::chrono::hours(1);
    ConnectionProgress p(now, limits.stallWindow);
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t control = data[i++];
        now += std::chrono::milliseconds(250) * (control >> 3);
        switch (control & 7) {
        case 0:
        case 1: {
            if (i >= size) return 0;
            const std::size_t wanted = data[i++];
            const std::size_t n = std::min(wanted, size - i);
            const std::string_view piece(reinterpret_cast<const char*>(data + i), n);
            i += n;
            (control & 7) == 0 ? p.clientBytes(piece, now) : p.serverBytes(piece, now);
            break;
        }
        case 2: p.requestHeld(!p.isRequestHeld(), now); break;
        case 3: p.answerHeld(!p.isAnswerHeld(), now); break;
        case 4:
            if (i >= size) return 0;
            p.answerTaken(std::uint64_t{data[i++]} * 64, now);
            break;
        case 5: p.restartHead(now); break;
        default: break;  // time passes
        }
        check(p, now, limits);
    }
    return 0;
}
