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
    m_watch.serverBytes(bytes);
    moved(now);
    follow(now);  // a protocol switch ends the following of requests too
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
}

void ConnectionProgress::requestHeld(bool held, TimePoint now) {
    if (held == m_requestHeld) return;
    m_requestHeld = held;
    if (held) return;
    moved(now);
    // The server took what waited for it: from here the wait for the rest of
    // the request is the client's again.
    if (m_owing) m_owedSince = now;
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
    if (bytes > 0) m_taken.add(slotOf(now), bytes);
}

void ConnectionProgress::restartHead(TimePoint now) {
    if (m_headOwed) m_headSince = now;
}

std::optional<ConnectionProgress::TimePoint> ConnectionProgress::stalledSince(TimePoint now,
                                                                              const ProgressLimits& limits) const {
    if (m_answerHeld && now - m_answerHeldSince >= limits.untakenLimit && recentTaken(now) < limits.stallMinBytes)
        return m_answerHeldSince;
    if (!m_watch.requestsFollowed() || !m_watch.answersFollowed()) {
        // Whether a request is owed, or an answer still coming, can't be
        // told: silence both ways is a stall (bytes the other side has not
        // taken yet are not).
        if (!m_requestHeld && !m_answerHeld && now - m_lastMoved >= limits.stallWindow) return m_lastMoved;
        // Requests still followed are judged as ever besides.
        if (!m_watch.requestsFollowed()) return std::nullopt;
    }
    // A whole request (waiting for its answer, or with nothing after it), an
    // answer arriving or held, or a server not taking the request's bytes:
    // none of these is the client's stall.
    if (!m_owing || m_requestHeld || m_waiting) return std::nullopt;
    if (now - m_owedSince < limits.stallGrace) return std::nullopt;
    if (recentIn(now) >= limits.stallMinBytes) return std::nullopt;
    return m_owedSince;
}

std::optional<ConnectionProgress::TimePoint> ConnectionProgress::restingSince(TimePoint now,
                                                                              const ProgressLimits& limits) const {
    if (!m_watch.atRest() || m_requestHeld || m_answerHeld) return std::nullopt;
    if (now - m_lastMoved < limits.stallGrace) return std::nullopt;
    return m_lastMoved;
}

std::optional<std::size_t> slotToGive(const std::vector<const ConnectionProgress*>& candidates,
                                      ConnectionProgress::TimePoint now, const ProgressLimits& limits) {
    std::optional<std::size_t> stalled, resting;
    ConnectionProgress::TimePoint stalledAt, restingAt;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (const auto s = candidates[i]->stalledSince(now, limits)) {
            if (!stalled || *s < stalledAt) {
                stalled = i;
                stalledAt = *s;
            }
        } else if (!stalled) {
            if (const auto r = candidates[i]->restingSince(now, limits); r && (!resting || *r < restingAt)) {
                resting = i;
                restingAt = *r;
            }
        }
    }
    return stalled ? stalled : resting;
}

}  // namespace vigil
