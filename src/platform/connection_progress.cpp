#include "platform/connection_progress.h"

#include <algorithm>
#include <climits>

namespace vigil {

void ConnectionProgress::Slots::add(std::int64_t at, std::uint64_t n) {
    const auto i = static_cast<std::size_t>(at % 10);
    if (slot[i] != at) {
        slot[i] = at;
        bytes[i] = 0;
    }
    bytes[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes[i] + n, UINT32_MAX));
}

std::uint64_t ConnectionProgress::Slots::sum(std::int64_t at) const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < 10; ++i)
        if (slot[i] > at - 10 && slot[i] <= at) total += bytes[i];
    return total;
}

ConnectionProgress::ConnectionProgress(TimePoint acceptedAt, std::chrono::milliseconds stallWindow)
    : m_slotLength(std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(stallWindow) / 10,
                                             Clock::duration(1))),
      m_headSince(acceptedAt),
      m_owedSince(acceptedAt),
      m_lastMoved(acceptedAt),
      m_serverSince(acceptedAt) {}

std::int64_t ConnectionProgress::slotOf(TimePoint t) const {
    return static_cast<std::int64_t>(t.time_since_epoch() / m_slotLength);
}

void ConnectionProgress::moved(TimePoint now) { m_lastMoved = now; }

void ConnectionProgress::serverMoved(TimePoint now) {
    m_lastMoved = now;
    m_serverSince = now;
}

void ConnectionProgress::clientBytes(std::string_view bytes, TimePoint now) {
    m_watch.clientBytes(bytes);
    m_in.add(slotOf(now), bytes.size());
    moved(now);
    follow(now);
}

void ConnectionProgress::serverBytes(std::string_view bytes, TimePoint now) {
    if (m_serverEnded) return;
    m_watch.serverBytes(bytes);
    m_out.add(slotOf(now), bytes.size());
    serverMoved(now);
    follow(now);  // a protocol switch ends the following of requests too
}

void ConnectionProgress::serverEnded(TimePoint now) {
    if (m_serverEnded) return;
    m_serverEnded = true;
    m_watch.serverEnded();
    follow(now);
}

void ConnectionProgress::clientFailed(TimePoint now) {
    if (m_clientFailed) return;
    m_clientFailed = true;
    noteEnding(now);
}

void ConnectionProgress::exchangeOver(TimePoint now) {
    if (m_over) return;
    m_over = true;
    noteEnding(now);
}

// Which head is under way, whether (since when) the client owes a request,
// and whether an answer is still to pass.
void ConnectionProgress::follow(TimePoint now) {
    const bool head = m_watch.headIncoming();
    if (m_headOwed && (!head || m_watch.headsBegun() > m_headNumber)) m_headOwed = false;
    if (!m_headOwed && head) {
        m_headOwed = true;
        m_headNumber = m_watch.headsBegun();
        m_headSince = now;
    }
    const bool owing = m_watch.requestIncoming();
    if (owing && !m_owing) m_owedSince = now;
    m_owing = owing;
    // Once the answers can't be followed, nothing tells whether one is
    // still coming: only what the relay holds for the client is waited for.
    const bool waiting = m_answerHeld || (m_watch.answersFollowed() &&
                                          (m_watch.answerUnderWay() || m_watch.requestAwaitsAnswer()));
    if (m_waiting && !waiting) {
        // Every answer so far has passed in full: from here the wait for the
        // request under way is the client's. The first head keeps its time
        // from the accept.
        m_owedSince = now;
        if (m_headNumber > 1) m_headSince = now;
    }
    m_waiting = waiting;
    noteWaitOnServer(now);
    noteUnfollowed(now);
    noteEnding(now);
}

void ConnectionProgress::noteWaitOnServer(TimePoint now) {
    const bool onServer = !m_serverEnded && (m_requestHeld || (m_watch.answersFollowed() &&
                                                                (m_watch.answerUnderWay() ||
                                                                 m_watch.requestAwaitsAnswer())));
    if (onServer && !m_onServer) m_serverSince = now;
    m_onServer = onServer;
}

void ConnectionProgress::noteUnfollowed(TimePoint now) {
    const bool unfollowed =
        (!m_watch.requestsFollowed() || !m_watch.answersFollowed()) && !m_requestHeld && !m_answerHeld;
    if (unfollowed && !m_unfollowed) m_unfollowedSince = now;
    m_unfollowed = unfollowed;
}

// The server's end has been read and every answer byte has gone on to the
// client, the client failed, or the exchange is over: nothing is left to
// wait for.
void ConnectionProgress::noteEnding(TimePoint now) {
    const bool ending = m_over || m_clientFailed || (m_serverEnded && !m_answerHeld);
    if (ending && !m_ending) m_endingSince = now;
    m_ending = ending;
}

void ConnectionProgress::requestHeld(bool held, TimePoint now) {
    if (held == m_requestHeld) return;
    m_requestHeld = held;
    if (!held) {
        // The server took what waited for it: from here the wait for the
        // rest of the request is the client's again.
        serverMoved(now);
        if (m_owing) m_owedSince = now;
    }
    noteWaitOnServer(now);
    noteUnfollowed(now);
}

void ConnectionProgress::answerHeld(bool held, TimePoint now) {
    if (held == m_answerHeld) return;
    m_answerHeld = held;
    if (held) {
        m_answerHeldSince = now;
    } else {
        moved(now);
        // The relay reads the server's bytes again only from here: its
        // silence while they were held was the client's doing.
        m_serverSince = now;
    }
    follow(now);
}

void ConnectionProgress::answerTaken(std::uint64_t bytes, TimePoint now) {
    if (bytes == 0) return;
    m_taken.add(slotOf(now), bytes);
    moved(now);
}

void ConnectionProgress::requestAcked(std::uint64_t from, std::uint64_t to, TimePoint now) {
    // Where the requests are followed, the server's own progress is what it
    // took of requests it waits on: a whole one, or one whose bytes the relay
    // holds because the server is slow to take them.
    if (!m_requestHeld && m_watch.requestsFollowed()) to = std::min(to, m_watch.wholeUpTo());
    if (to <= from) return;
    m_handed.add(slotOf(now), to - from);
    serverMoved(now);
}

void ConnectionProgress::answerAcked(std::uint64_t bytes, TimePoint now) {
    if (bytes == 0) return;
    m_handed.add(slotOf(now), bytes);
    moved(now);
}

void ConnectionProgress::restartHead(TimePoint now) {
    if (m_headOwed) m_headSince = now;
}

std::optional<ConnectionProgress::TimePoint> ConnectionProgress::endingSince() const {
    if (!m_ending) return std::nullopt;
    return m_endingSince;
}

std::optional<ConnectionProgress::TimePoint> ConnectionProgress::stalledSince(TimePoint now,
                                                                              const ProgressLimits& limits) const {
    if (m_ending) return std::nullopt;
    // However good its reason to wait, nothing moved for too long.
    if (now - m_lastMoved >= limits.idleBound) return m_lastMoved;
    // A wait on the server is bounded by the server's silence, whatever the
    // client sends meanwhile. An answer the relay holds is the client's to
    // take, and judged below.
    if (m_onServer && !m_answerHeld && now - m_serverSince >= limits.idleBound) return m_serverSince;
    if (m_answerHeld && now - m_answerHeldSince >= limits.untakenLimit && recentTaken(now) < limits.stallMinBytes)
        return m_answerHeldSince;
    // Once the server has ended, only the answer the relay still holds is
    // waited for: its reader is judged above.
    if (m_serverEnded) return std::nullopt;
    // Whether a request is owed, or an answer still coming, can't be told:
    // what moves both ways is judged, as a request's rate is (bytes the
    // other side has not taken yet are not the client's).
    std::optional<TimePoint> slow;
    if (m_unfollowed && now - m_unfollowedSince >= limits.stallGrace &&
        recentIn(now) + recentOut(now) + recentHandedOn(now) < limits.stallMinBytes)
        slow = m_unfollowedSince;
    if (!m_watch.requestsFollowed()) return slow;
    // Requests still followed are judged by their rate besides. A whole
    // request (waiting for its answer, or with nothing after it), an answer
    // arriving or held, or a server not taking the request's bytes: none of
    // these is the client's stall.
    if (!m_owing || m_requestHeld || m_waiting) return slow;
    if (now - m_owedSince < limits.stallGrace) return slow;
    if (recentIn(now) >= limits.stallMinBytes) return slow;
    return slow ? std::min(*slow, m_owedSince) : m_owedSince;
}

std::optional<ConnectionProgress::TimePoint> ConnectionProgress::restingSince(TimePoint now,
                                                                              const ProgressLimits& limits) const {
    if (m_ending || !m_watch.atRest() || m_requestHeld || m_answerHeld) return std::nullopt;
    if (now - m_lastMoved < limits.stallGrace || now - m_lastMoved >= limits.idleBound) return std::nullopt;
    return m_lastMoved;
}

std::optional<std::size_t> slotToGive(const std::vector<const ConnectionProgress*>& candidates,
                                      ConnectionProgress::TimePoint now, const ProgressLimits& limits) {
    // The first of each kind, ending before stalled before at rest.
    std::optional<std::size_t> best[3];
    ConnectionProgress::TimePoint since[3];
    auto offer = [&](int kind, std::size_t i, ConnectionProgress::TimePoint t) {
        if (!best[kind] || t < since[kind]) {
            best[kind] = i;
            since[kind] = t;
        }
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (const auto e = candidates[i]->endingSince()) {
            offer(0, i, *e);
        } else if (best[0]) {
            continue;
        } else if (const auto s = candidates[i]->stalledSince(now, limits)) {
            offer(1, i, *s);
        } else if (!best[1]) {
            if (const auto r = candidates[i]->restingSince(now, limits)) offer(2, i, *r);
        }
    }
    for (const auto& b : best)
        if (b) return b;
    return std::nullopt;
}

}  // namespace vigil
