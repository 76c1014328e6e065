#pragma once
// Whether a relayed connection makes progress, and which connection gives its
// slot up to a newcomer when the relay is at its cap. It touches no socket:
// the relay tells it what passes and when, and asks with the time.
//
// - Request heads: every head must be whole within the head time-out, the
//   first one counted from the accept, each later one on a kept-alive
//   connection from its first byte, or from the moment every answer before
//   it has passed in full if that comes later: a client may send its next
//   request before the answer to the one before (pipelining), and the wait
//   for that answer is not its own. This tells which head is owed, whether
//   its time runs and since when; the relay closes the connection when the
//   time is up.
// - A connection is ending once its server's end (an end of stream or a
//   reset) has been read and the relay holds no answer bytes for the client,
//   once its client has failed (a reset), or once its exchange is over
//   otherwise (the relay answered for the server and only lingers): no
//   answer can come, or reach anyone. The relay closes it within a short
//   linger; at the cap it is the first to give its slot up.
// - A connection is stalled when
//   - no byte has moved either way for `idleBound`, whatever it holds and
//     whatever it waits for;
//   - or it waits on the server (a whole request waits for its answer, an
//     answer is under way, or the server is not taking request bytes the
//     relay holds) and the server has been silent for `idleBound`: nothing
//     came from it and it took nothing, since the wait began, whatever the
//     client sent meanwhile (the bound on every exemption below);
//   - or the request it owes (a head or a body) comes in at under
//     `stallMinBytes` in the last `stallWindow`, once it has owed it for
//     `stallGrace`;
//   - or answer bytes have waited in the relay for the client for
//     `untakenLimit`, and in the last `stallWindow` the client took under
//     `stallMinBytes` of the answer (as the kernel counts what it handed on
//     or the client read: the relay's own writes say little, the kernel
//     buffers a lot between the two);
//   - or its requests or its answers can't be followed as HTTP (see
//     requestsFollowed() and answersFollowed() of the watch), so nothing can
//     tell whether a request is owed or an answer still coming: then it is
//     judged by what moves, once the relay has held nothing for either side
//     for `stallGrace`: under `stallMinBytes` read from both sides together,
//     or handed on by the kernel, in the last `stallWindow` is a stall (a
//     request still followed is judged by its rate besides).
//   Bytes move where the relay can't see them: once in the kernel's queues,
//   a request is taken by the server, or an answer by the client, while the
//   relay reads and writes nothing. What the kernel handed on counts as
//   moved (the relay tells it what the sockets acknowledged).
//   The wait of a request whose server is not taking its bytes is not the
//   client's, and neither is a whole request waiting for its answer, or an
//   answer arriving (one that ends only with the connection included), as
//   long as the answers are followed and up to the server's silence bound:
//   while one of those lasts, the request under way is not judged, and its
//   rate counts from when every answer before it has passed in full.
// - A connection is at rest when every request it carried has been answered
//   and passed on in full and no byte has moved since, for `stallGrace` at
//   least (and under `idleBound`): a client reusing its connection right
//   after an answer is not.
// - At the cap the slot of the connection ending longest goes to the
//   newcomer; else that of the one stalled longest (the one whose slow
//   request, untaken answer, silence or trickle began first); else that of
//   the one at rest longest; else nobody's.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/http_exchange_watch.h"

namespace vigil {

struct ProgressLimits {
    std::chrono::milliseconds headTimeout{10000};
    std::chrono::milliseconds stallWindow{10000};
    std::size_t stallMinBytes = 1024;
    std::chrono::milliseconds stallGrace{1000};
    std::chrono::milliseconds untakenLimit{10000};
    // No wait exempts a connection through which nothing moved for this
    // long, nor a wait on a server silent this long: above the longest
    // silence of an honest exchange (a model loaded before the first byte of
    // its answer, a long answer that is not streamed), and above the 5 to 10
    // minutes the model server's clients commonly wait for that first byte.
    std::chrono::milliseconds idleBound{15 * 60 * 1000};
};

class ConnectionProgress {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // The first head is owed from the accept. Bytes are counted in slots of
    // a tenth of the stall window.
    ConnectionProgress(TimePoint acceptedAt, std::chrono::milliseconds stallWindow);

    // Bytes read from the client, or from the server, before they pass on.
    void clientBytes(std::string_view bytes, TimePoint now);
    void serverBytes(std::string_view bytes, TimePoint now);
    // The relay holds request bytes the server has not taken yet (or no
    // longer); answer bytes the client has not taken yet (or no longer).
    void requestHeld(bool held, TimePoint now);
    void answerHeld(bool held, TimePoint now);
    // The client took this many more bytes of a held answer.
    void answerTaken(std::uint64_t bytes, TimePoint now);
    // The kernel handed on bytes beneath the relay, as the sockets
    // acknowledged them: the server's socket the request bytes from offset
    // `from` up to `to` of what the relay wrote to it; the client's socket
    // `bytes` more of the answer. Bytes the server took count as its own
    // progress only where they belong to a request it waits on (a whole one,
    // or one the relay holds bytes of), so that what a client trickles
    // behind a waiting request renews nothing.
    void requestAcked(std::uint64_t from, std::uint64_t to, TimePoint now);
    void answerAcked(std::uint64_t bytes, TimePoint now);
    // The relay could not read on because the server is not taking what came
    // before: the time of the head under way starts again.
    void restartHead(TimePoint now);
    // The server's end (an end of stream or a reset) has been read, after
    // everything it sent before it: no answer comes any more. The client
    // failed (a reset): none can reach it. The exchange is over otherwise:
    // the relay answered in the server's place and the connection only
    // lingers.
    void serverEnded(TimePoint now);
    void clientFailed(TimePoint now);
    void exchangeOver(TimePoint now);

    const HttpExchangeWatch& watch() const { return m_watch; }
    // A request head is owed (its blank line has not come); which one it is
    // (1: the first); whether its time runs (a later head's does not while an
    // answer before it is still to pass); since when it runs, and when it is
    // up.
    bool headOwed() const { return m_headOwed; }
    std::uint64_t headNumber() const { return m_headNumber; }
    bool headTimed() const { return m_headOwed && (m_headNumber == 1 || !m_waiting); }
    TimePoint headSince() const { return m_headSince; }
    TimePoint headDeadline(const ProgressLimits& limits) const { return m_headSince + limits.headTimeout; }
    bool isRequestHeld() const { return m_requestHeld; }
    bool isAnswerHeld() const { return m_answerHeld; }

    // Since when the connection has been ending (see above); nothing when it
    // is not.
    std::optional<TimePoint> endingSince() const;
    // Since when it has been stalled; nothing while it makes progress, or
    // once it is ending.
    std::optional<TimePoint> stalledSince(TimePoint now, const ProgressLimits& limits) const;
    // Since when it has been at rest (quiet for the grace at least);
    // nothing when it is not.
    std::optional<TimePoint> restingSince(TimePoint now, const ProgressLimits& limits) const;

    // Bytes that came from the client, from the server, and answer bytes the
    // client took, in the stall window up to now.
    std::uint64_t recentIn(TimePoint now) const { return m_in.sum(slotOf(now)); }
    std::uint64_t recentOut(TimePoint now) const { return m_out.sum(slotOf(now)); }
    std::uint64_t recentTaken(TimePoint now) const { return m_taken.sum(slotOf(now)); }
    // Bytes the kernel handed on (acknowledged) in the stall window up to now.
    std::uint64_t recentHandedOn(TimePoint now) const { return m_handed.sum(slotOf(now)); }

private:
    // Byte counts of the last ten slots.
    struct Slots {
        std::array<std::uint32_t, 10> bytes{};
        std::array<std::int64_t, 10> slot{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        void add(std::int64_t at, std::uint64_t n);
        std::uint64_t sum(std::int64_t at) const;
    };

    std::int64_t slotOf(TimePoint t) const;
    void moved(TimePoint now);
    // The server sent or took something: its silence starts again.
    void serverMoved(TimePoint now);
    // Follows what the client owes and whether an answer is still to pass.
    void follow(TimePoint now);
    // Notes when the connection began to wait on the server, to be judged
    // by what moves (its exchange can't be followed and nothing is held),
    // and to be ending.
    void noteWaitOnServer(TimePoint now);
    void noteUnfollowed(TimePoint now);
    void noteEnding(TimePoint now);

    HttpExchangeWatch m_watch;
    Clock::duration m_slotLength;
    bool m_headOwed = true;
    std::uint64_t m_headNumber = 1;
    TimePoint m_headSince;
    bool m_owing = true;      // the client owes a request (a head or a body)
    TimePoint m_owedSince;
    // An answer is still to pass in full: the relay holds some of it for
    // the client or, while the answers are followed, a whole request waits
    // for it or it is arriving.
    bool m_waiting = false;
    bool m_requestHeld = false;
    bool m_answerHeld = false;
    TimePoint m_answerHeldSince;
    TimePoint m_lastMoved;    // a byte passed either way, held bytes went on, or a side took some
    // It waits on the server (see above), and since when the server has
    // been silent: from the start of the wait at the earliest.
    bool m_onServer = false;
    TimePoint m_serverSince;
    // Its exchange can't be followed and nothing is held: judged by what
    // moves, since then.
    bool m_unfollowed = false;
    TimePoint m_unfollowedSince;
    bool m_serverEnded = false;
    bool m_clientFailed = false;
    bool m_over = false;
    bool m_ending = false;
    TimePoint m_endingSince;
    Slots m_in;
    Slots m_out;
    Slots m_taken;
    Slots m_handed;
};

// Of the connections that could give their slot up, the one that does (its
// index; of two ending, stalled or at rest since the same moment, the earlier
// in the list), or nothing when every one of them makes progress.
std::optional<std::size_t> slotToGive(const std::vector<const ConnectionProgress*>& candidates,
                                      ConnectionProgress::TimePoint now, const ProgressLimits& limits);

}  // namespace vigil
