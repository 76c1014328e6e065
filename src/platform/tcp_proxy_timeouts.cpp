// The relay loop's clocks: per-connection timers (the first byte, the
// upstream connect, lingering closes, a reset waiting on acknowledgements),
// request heads that must be whole in time, the look at what the sockets
// handed on and how fast clients take held answers, and how long the loop
// may wait.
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
    if (timers.empty() && !trimPending && heads.empty() && answersHeld == 0 && !unacked) return -1;
    auto next = Clock::time_point::max();
    if (!timers.empty()) next = timers.begin()->first;
    if (trimPending) next = std::min(next, trimAt);
    if (!heads.empty()) next = std::min(next, heads.front()->progress.headDeadline(limits));
    if (answersHeld > 0 || unacked) next = std::min(next, nextLook);
    // Deadlines stand on the turn's time; how long is left of them is asked
    // of the clock, after the work of the turn.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left + 1));
}

// Time-outs: silent clients, upstream connects that hang, closes that wait
// too long for the other side to end, and request heads that are not whole
// in time (however many bytes came); then a look at the sockets.
void TcpProxyEngine::Loop::expire() {
    expireHeads();
    expireTimers();
    lookAtSockets();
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
        else if (c->phase == Conn::Resetting)
            awaitAcks(c);
        else
            closeConn(c);
    }
}

void TcpProxyEngine::Loop::queuesToLook() {
    if (unacked) return;
    unacked = true;
    if (answersHeld == 0) nextLook = now + lookEvery;
}

// Once every tenth of the stall window, what the kernel handed on beneath
// the relay: what each socket acknowledged of what the relay wrote to it (the
// server's of the request, the client's of the answer), as it holds a lot
// between the two; a request in the kernel's queues is taken by a slow server
// while the relay reads and writes nothing for minutes.
//
// Then how much of a held answer each client took since the last look, as
// the kernel tells: what its socket acknowledged (sent less what the socket
// still holds), and what the client's application read (its socket is on
// this machine). The second is what shows a slow reader on loopback: its
// window opens in steps of tens of KiB, so for a client taking 1 KiB/s
// nothing is acknowledged for about a minute at a time. It comes from the
// socket diagnostics, or where they do not answer, from the client's unread
// queue in the socket tables; the acknowledged counts are asked first, so
// that an estimate from the two never runs ahead of what the client read.
void TcpProxyEngine::Loop::lookAtSockets() {
    if ((answersHeld == 0 && !unacked) || now < nextLook) return;
    nextLook = now + lookEvery;
    // What a socket acknowledged, in all; nothing where the kernel can't tell.
    auto ackedBy = [](const Conn::Side& side) -> std::optional<std::uint64_t> {
        int queued = 0;
        if (::ioctl(side.fd, SIOCOUTQ, &queued) != 0 || queued < 0 || static_cast<std::uint64_t>(queued) > side.sent)
            return std::nullopt;
        return side.sent - static_cast<std::uint64_t>(queued);
    };
    unacked = false;
    std::vector<Conn*> held;
    std::vector<TcpEndpoints> ends;
    std::vector<std::optional<std::uint64_t>> acked;  // by the clients of held answers
    for (Conn* c : conns) {
        if (c->dead || c->refused || c->phase == Conn::Failsafe) continue;
        std::optional<std::uint64_t> clientAcked;
        for (const bool isClient : {false, true}) {
            Conn::Side& side = isClient ? c->client : c->upstream;
            if (side.fd < 0) continue;
            if (side.ackedAtLook >= side.sent) {
                if (isClient) clientAcked = side.sent;
                continue;
            }
            const auto a = ackedBy(side);
            if (isClient) clientAcked = a;
            if (!a) continue;
            // Bytes written before the last look and acknowledged since went
            // on beneath the relay; those written and acknowledged since then
            // went with the relay's own write.
            const std::uint64_t handedTo = std::min(*a, side.sentAtLook);
            if (handedTo > side.ackedAtLook) {
                if (isClient)
                    c->progress.answerAcked(handedTo - side.ackedAtLook, now);
                else
                    c->progress.requestAcked(side.ackedAtLook, handedTo, now);
            }
            side.ackedAtLook = std::max(side.ackedAtLook, *a);
            side.sentAtLook = side.sent;
            if (side.ackedAtLook < side.sent) unacked = true;
        }
        if ((c->phase != Conn::Pumping && c->phase != Conn::Salvage && c->phase != Conn::Resetting) ||
            c->client.fd < 0 || !c->progress.isAnswerHeld())
            continue;
        if (!c->endsKnown) {
            if (const auto e = TcpPeerReads::endpointsOf(c->client.fd)) c->ends = *e;
            c->endsKnown = true;
        }
        held.push_back(c);
        ends.push_back(c->ends);
        acked.push_back(clientAcked);
    }
    if (held.empty()) return;
    const std::vector<PeerRead> reads = peerReads.look(ends);
    for (std::size_t i = 0; i < held.size(); ++i) {
        const PeerRead read = i < reads.size() ? reads[i] : PeerRead{};
        held[i]->progress.answerTaken(held[i]->taken.look({acked[i], read.read, read.unread}), now);
    }
}

}  // namespace vigil
