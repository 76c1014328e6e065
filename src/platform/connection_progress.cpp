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
      m_lastMoved(acceptedAt) {}

std::int64_t ConnectionProgress::slotOf(TimePoint t) const {
    return static_cast<std::int64_t>(t.time_since_epoch() / m_slotLength);
}

void ConnectionProgress::moved(TimePoint now) { m_lastMoved = now; }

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
    moved(now);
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
    judge(now);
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
    judge(now);
}

void ConnectionProgress::judge(TimePoint now) {
    const bool unjudged =
        (!m_watch.requestsFollowed() || !m_watch.answersFollowed()) && !m_requestHeld && !m_answerHeld;
    if (unjudged && !m_unjudged) m_unjudgedSince = now;
    m_unjudged = unjudged;
    // The server has ended and every answer byte has gone on to the client,
    // or the client failed: nothing is left to wait for.
    const bool ending = m_clientFailed || (m_serverEnded && !m_answerHeld);
    if (ending && !m_ending) m_endingSince = now;
    m_ending = ending;
}

void ConnectionProgress::requestHeld(bool held, TimePoint now) {
    if (held == m_requestHeld) return;
    m_requestHeld = held;
    if (held) {
        judge(now);
        return;
    }
    moved(now);
    // The server took what waited for it: from here the wait for the rest of
    // the request is the client's again.
    if (m_owing) m_owedSince = now;
    judge(now);
}

void ConnectionProgress::answerHeld(bool held, TimePoint now) {
    if (held == m_answerHeld) return;
    m_answerHeld = held;
    if (held)
        m_answerHeldSince = now;
    else
        moved(now);
    follow(now);
}

void ConnectionProgress::answerTaken(std::uint64_t bytes, TimePoint now) {
    if (bytes == 0) return;
    m_taken.add(slotOf(now), bytes);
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
    if (m_answerHeld && now - m_answerHeldSince >= limits.untakenLimit && recentTaken(now) < limits.stallMinBytes)
        return m_answerHeldSince;
    // Once the server has ended, only the answer the relay still holds is
    // waited for: its reader is judged above.
    if (m_serverEnded) return std::nullopt;
    // Whether a request is owed, or an answer still coming, can't be told:
    // what moves both ways is judged, as a request's rate is (bytes the
    // other side has not taken yet are not the client's).
    std::optional<TimePoint> slow;
    if (m_unjudged && now - m_unjudgedSince >= limits.stallGrace &&
        recentIn(now) + recentOut(now) < limits.stallMinBytes)
        slow = m_unjudgedSince;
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
