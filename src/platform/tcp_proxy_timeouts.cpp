// The relay loop's clocks: per-connection timers (the first byte, the
// upstream connect, lingering closes), request heads that must be whole in
// time, the look at how fast clients take held answers, and how long the
// loop may wait.
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "platform/tcp_proxy_loop.h"

namespace vigil {

void TcpProxyEngine::Loop::setTimer(Conn* c, Clock::time_point when) {
    if (c->hasTimer) timers.erase({c->deadline, c});
    c->deadline = when;
    c->hasTimer = true;
    timers.insert({when, c});
}

void TcpProxyEngine::Loop::clearTimer(Conn* c) {
    if (!c->hasTimer) return;
    timers.erase({c->deadline, c});
    c->hasTimer = false;
}

// Lists the head the connection owes once its time runs (from the turn's
// time, so the list stays in the order of the deadlines), and takes a head
// that is whole, or whose time stopped, off the list.
void TcpProxyEngine::Loop::syncHead(Conn* c) {
    const bool owed = c->progress.headTimed();
    if (c->headListed && (!owed || c->progress.headNumber() != c->listedHead)) unlistHead(c);
    if (c->headListed || !owed) return;
    c->listedHead = c->progress.headNumber();
    c->headAt = heads.insert(heads.end(), c);
    c->headListed = true;
}

void TcpProxyEngine::Loop::unlistHead(Conn* c) {
    if (!c->headListed) return;
    heads.erase(c->headAt);
    c->headListed = false;
}

int TcpProxyEngine::Loop::waitMs() const {
    if (timers.empty() && !trimPending && heads.empty() && answersHeld == 0) return -1;
    auto next = Clock::time_point::max();
    if (!timers.empty()) next = timers.begin()->first;
    if (trimPending) next = std::min(next, trimAt);
    if (!heads.empty()) next = std::min(next, heads.front()->progress.headDeadline(limits));
    if (answersHeld > 0) next = std::min(next, nextLook);
    // Deadlines stand on the turn's time; how long is left of them is asked
    // of the clock, after the work of the turn.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left + 1));
}

// Time-outs: silent clients, upstream connects that hang, closes that wait
// too long for the other side to end, and request heads that are not whole
// in time (however many bytes came); then a look at the readers.
void TcpProxyEngine::Loop::expire() {
    expireHeads();
    expireTimers();
    lookAtReaders();
}

void TcpProxyEngine::Loop::expireHeads() {
    while (!heads.empty() && heads.front()->progress.headDeadline(limits) <= now) {
        Conn* c = heads.front();
        if (c->toUpstream.hasPending()) {
            // Not read on because the server is not taking what came before:
            // the client's time starts again.
            unlistHead(c);
            c->progress.restartHead(now);
            syncHead(c);
            continue;
        }
        closeConn(c);
    }
}

void TcpProxyEngine::Loop::expireTimers() {
    while (!timers.empty() && timers.begin()->first <= now) {
        Conn* c = timers.begin()->second;
        clearTimer(c);
        if (c->phase == Conn::Connecting)
            upstreamUnavailable(c, ETIMEDOUT);
        else
            closeConn(c);
    }
}

// How much of a held answer each client took since the last look, as the
// kernel tells: what its socket acknowledged (sent less what the socket still
// holds), and what the client's application read (its socket is on this
// machine). The second is what shows a slow reader on loopback: its window
// opens in steps of tens of KiB, so for a client taking 1 KiB/s nothing is
// acknowledged for about a minute at a time. It comes from the socket
// diagnostics, or where they do not answer, from the client's unread queue in
// the socket tables; the acknowledged counts are asked first, so that an
// estimate from the two never runs ahead of what the client read.
void TcpProxyEngine::Loop::lookAtReaders() {
    if (answersHeld == 0 || now < nextLook) return;
    nextLook = now + lookEvery;
    std::vector<Conn*> held;
    std::vector<TcpEndpoints> ends;
    std::vector<std::optional<std::uint64_t>> acked;
    for (Conn* c : conns) {
        if (c->dead || c->refused || (c->phase != Conn::Pumping && c->phase != Conn::Salvage) || c->client.fd < 0 ||
            !c->progress.isAnswerHeld())
            continue;
        if (!c->endsKnown) {
            if (const auto e = TcpPeerReads::endpointsOf(c->client.fd)) c->ends = *e;
            c->endsKnown = true;
        }
        held.push_back(c);
        ends.push_back(c->ends);
        int unacked = 0;
        if (::ioctl(c->client.fd, SIOCOUTQ, &unacked) == 0 && unacked >= 0 &&
            static_cast<std::uint64_t>(unacked) <= c->client.sent)
            acked.push_back(c->client.sent - static_cast<std::uint64_t>(unacked));
        else
            acked.push_back(std::nullopt);
    }
    const std::vector<PeerRead> reads = peerReads.look(ends);
    for (std::size_t i = 0; i < held.size(); ++i) {
        const PeerRead read = i < reads.size() ? reads[i] : PeerRead{};
        held[i]->progress.answerTaken(held[i]->taken.look({acked[i], read.read, read.unread}), now);
    }
}

}  // namespace vigil
