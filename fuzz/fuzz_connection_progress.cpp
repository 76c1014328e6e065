// The relay's slot rule, fed what passes through a connection and when.
//
// Free form (any first byte but 0xFF): a run of steps, each one control byte
// (its low three bits: what happens; the rest: how many quarter seconds pass
// first), then what the step needs (a length and the bytes of a piece, or a
// count of bytes taken). After every step what the rule says must hang
// together, now and later.
//
// Scripted (first byte 0xFF): the client sends well-formed requests (GET,
// HEAD, POST with a length or chunked), cut anywhere and sent ahead of the
// answers to the ones before as the input says; the server answers each in
// turn once it is whole. The script knows itself which request is whole and
// which answer has passed, and checks the promises to clients against that:
// while a whole request waits for its answer, the connection is never
// stalled (unless its client leaves an answer untaken) and no later head's
// time runs; once every answer has passed, a head's time runs, and never
// from before that moment or before its first byte. On the input's word the
// server sends one answer the watch can't follow (a folded header line, two
// lengths, or a status line it can't read) and answers as before after it:
// from there no answer is waited for, and a connection silent both ways for
// the stall window, with nothing held, is stalled. Or, on the input's word,
// the server ends its side (from then on, once the relay holds no answer
// bytes, the connection is ending), or the client fails (ending from then
// on). On the input's word too, the client sends bytes that are no request
// (any bytes: CR, LF, spaces, NUL; never a whole head) after the requests so
// far, while a request waits or after every answer has passed, and from
// then on only such bytes: they begin a head whose time runs from the first
// of them sent after every answer has passed, or the connection is stalled
// or ending. The kernel acknowledges, on the input's word, every byte sent
// so far either way. Whatever the script does, a connection through which
// nothing moved for the idle bound is stalled, or ending; and while a whole
// request waits for its answer, a server silent for the idle bound (nothing
// from it and nothing taken by it since the wait began) leaves the
// connection stalled or ending, whatever the client sends meanwhile.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/connection_progress.h"

namespace {

using vigil::ConnectionProgress;
using TimePoint = ConnectionProgress::TimePoint;
using std::chrono::milliseconds;

constexpr milliseconds kLater[] = {milliseconds(0),     milliseconds(500),    milliseconds(1000),
                                   milliseconds(10000), milliseconds(60000), milliseconds(900000)};

void check(const ConnectionProgress& p, TimePoint now, const vigil::ProgressLimits& limits) {
    const vigil::HttpExchangeWatch& w = p.watch();
    if (p.headOwed() != w.headIncoming()) __builtin_trap();
    if (p.headOwed() && p.headSince() > now) __builtin_trap();
    if (p.headTimed() && !p.headOwed()) __builtin_trap();
    const auto ending = p.endingSince();
    if (ending && *ending > now) __builtin_trap();
    for (const auto later : kLater) {
        const TimePoint t = now + later;
        const auto stalled = p.stalledSince(t, limits);
        const auto resting = p.restingSince(t, limits);
        if (stalled && *stalled > t) __builtin_trap();
        if (resting && *resting > t - limits.stallGrace) __builtin_trap();
        if (stalled && resting) __builtin_trap();
        if (ending && (stalled || resting)) __builtin_trap();
        if (resting && !w.atRest()) __builtin_trap();
    }
}

int freeForm(const uint8_t* data, size_t size) {
    const vigil::ProgressLimits limits;
    TimePoint now = TimePoint{} + std::chrono::hours(1);
    ConnectionProgress p(now, limits.stallWindow);
    std::uint64_t acked = 0;  // request bytes acknowledged so far
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t control = data[i++];
        now += milliseconds(250) * (control >> 3);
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
        case 6: (control & 0x08) ? p.serverEnded(now) : p.clientFailed(now); break;
        default: {
            if (i >= size) return 0;
            const std::uint8_t what = data[i++];
            const std::uint64_t n = static_cast<std::uint64_t>(what >> 2) * 64;
            switch (what & 3) {
            case 1:
                p.requestAcked(acked, acked + n, now);
                acked += n;
                break;
            case 2: p.answerAcked(n, now); break;
            case 3: p.exchangeOver(now); break;
            default: break;  // time passes
            }
            break;
        }
        }
        check(p, now, limits);
    }
    return 0;
}

// ------------------------------------------------------------- scripted

std::string hex(std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[n % 16]);
        n /= 16;
    } while (n);
    return out;
}

struct Request {
    std::size_t start = 0;    // where it begins in the client's stream
    std::size_t headEnd = 0;  // just past its blank line
    std::size_t end = 0;      // just past its last byte
    bool head = false;        // a HEAD request: its answer has no body
    bool answered = false;    // its answer has been written into the server's stream
    std::size_t answerEnd = 0;
    TimePoint firstByte{};
};

class Script {
public:
    Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    int run() {
        TimePoint now = TimePoint{} + std::chrono::hours(1);
        const TimePoint accepted = now;
        m_serverAt = now;
        ConnectionProgress p(now, m_limits.stallWindow);
        TimePoint passedAt = now;  // when every answer so far last passed in full
        TimePoint movedAt = now;   // when a byte last passed, or held bytes went on
        bool waited = false;
        bool onServer = false;     // a whole request waits for its answer, or request bytes are held
        while (m_at < m_size) {
            const std::uint8_t control = m_data[m_at++];
            now += milliseconds(250) * (control >> 3);
            switch (control & 7) {
            case 0: {
                const std::size_t n = std::size_t{next()} + 1;
                while (!m_junk && m_client.size() < m_clientSent + n && addRequest()) {
                }
                const std::size_t from = m_clientSent;
                m_clientSent = std::min(m_client.size(), m_clientSent + n);
                if (m_clientSent == from) break;
                movedAt = now;
                for (Request& r : m_requests)
                    if (r.start >= from && r.start < m_clientSent) r.firstByte = now;
                p.clientBytes(std::string_view(m_client).substr(from, m_clientSent - from), now);
                answerWholeRequests();
                break;
            }
            case 1: {
                const std::size_t n = std::size_t{next()} + 1;
                if (m_serverEnded) break;  // the server is gone
                const std::size_t from = m_serverSent;
                m_serverSent = std::min(m_server.size(), m_serverSent + n);
                if (m_serverSent > from) {
                    movedAt = now;
                    m_serverAt = now;
                    p.serverBytes(std::string_view(m_server).substr(from, m_serverSent - from), now);
                }
                break;
            }
            case 2:
                if (p.isRequestHeld()) movedAt = m_serverAt = now;
                p.requestHeld(!p.isRequestHeld(), now);
                break;
            case 3:
                // The relay holds answer bytes only once some have come.
                if (m_serverSent > 0 || p.isAnswerHeld()) {
                    // Once they go on, the relay reads the server again.
                    if (p.isAnswerHeld()) movedAt = m_serverAt = now;
                    p.answerHeld(!p.isAnswerHeld(), now);
                }
                break;
            case 4: {
                const std::uint64_t taken = std::uint64_t{next()} * 64;
                if (taken > 0) movedAt = now;
                p.answerTaken(taken, now);
                break;
            }
            case 5:
                m_restarted = true;
                p.restartHead(now);
                break;
            case 6:
                switch (next() % 5) {
                case 0: m_spoilNext = true; break;
                case 1:
                    m_serverEnded = true;
                    p.serverEnded(now);
                    break;
                case 2:
                    m_clientFailed = true;
                    p.clientFailed(now);
                    break;
                case 3: sendJunk(p, now, movedAt); break;
                default: acknowledge(p, now, movedAt); break;
                }
                break;
            default: break;  // time passes
            }
            const bool waiting = (!answersLost() && awaited()) || p.isAnswerHeld();
            if (waited && !waiting) passedAt = now;
            waited = waiting;
            const bool nowOnServer = !m_serverEnded && (p.isRequestHeld() || (!answersLost() && awaited()));
            if (nowOnServer && !onServer) m_serverAt = now;
            onServer = nowOnServer;
            check(p, now, m_limits);
            checkPromises(p, now, accepted, passedAt, movedAt);
        }
        return 0;
    }

private:
    std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

    // Bytes that are no request, once the client has sent everything so far:
    // any bytes, but a LF only where it ends an empty line, so that they
    // never make a whole head.
    void sendJunk(ConnectionProgress& p, TimePoint now, TimePoint& movedAt) {
        const std::size_t n = std::size_t{next()} + 1;
        if (m_clientSent < m_client.size() || m_clientFailed) return;
        std::string junk;
        for (std::size_t k = 0; k < n && m_at < m_size; ++k) {
            char c = static_cast<char>(next());
            if (c == '\n' && !m_junkLine.empty() && m_junkLine != "\r") c = ' ';
            junk += c;
            if (c == '\n')
                m_junkLine.clear();
            else if (m_junkLine.size() < 2)
                m_junkLine += c;
        }
        if (junk.empty()) return;
        if (!m_junk) {
            m_junk = true;
            m_junkFirst = now;
        }
        m_client += junk;
        m_clientSent = m_client.size();
        movedAt = now;
        p.clientBytes(junk, now);
    }

    // The kernel acknowledges every byte sent so far, both ways. What the
    // server's side acknowledges is its own progress only for bytes of
    // whole requests, or while the relay holds request bytes for it.
    void acknowledge(ConnectionProgress& p, TimePoint now, TimePoint& movedAt) {
        std::size_t whole = 0;
        for (const Request& r : m_requests)
            if (r.end <= m_clientSent) whole = std::max(whole, r.end);
        const bool all = p.isRequestHeld() || !p.watch().requestsFollowed();
        const std::size_t to = all ? m_clientSent : std::min(m_clientSent, whole);
        if (to > m_requestAcked) movedAt = m_serverAt = now;
        p.requestAcked(m_requestAcked, to, now);
        m_requestAcked = std::max<std::size_t>(m_requestAcked, m_clientSent);
        if (m_serverSent > m_answerAcked) {
            p.answerAcked(m_serverSent - m_answerAcked, now);
            m_answerAcked = m_serverSent;
            movedAt = now;
        }
    }

    // Appends the next request to the client's stream; false when enough
    // are outstanding already.
    bool addRequest() {
        if (m_junk) return false;
        std::size_t outstanding = 0;
        for (const Request& r : m_requests) outstanding += !r.answered || m_serverSent < r.answerEnd;
        if (outstanding >= 16) return false;
        Request r;
        r.start = m_client.size();
        const std::uint8_t kind = next();
        const std::size_t length = next() % 64;
        std::string body;
        switch (kind % 4) {
        case 0: m_client += "GET /api/tags HTTP/1.1\r\nHost: localhost\r\n\r\n"; break;
        case 1:
            m_client += "HEAD / HTTP/1.1\r\nHost: localhost\r\n\r\n";
            r.head = true;
            break;
        case 2:
            m_client += "POST /api/generate HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
            body.assign(length, 'x');
            break;
        default:
            m_client += "POST /api/chat HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
            body = hex(length + 1) + "\r\n" + std::string(length + 1, 'y') + "\r\n0\r\n\r\n";
            break;
        }
        r.headEnd = m_client.size();
        m_client += body;
        r.end = m_client.size();
        m_requests.push_back(r);
        return true;
    }

    // The watch has taken in the answer it can't follow.
    bool answersLost() const { return m_spoiled && m_serverSent >= m_lostAt; }

    // The server answers each request once it is whole, in turn.
    void answerWholeRequests() {
        for (Request& r : m_requests) {
            if (r.answered) continue;
            if (m_clientSent < r.end) return;
            const std::size_t shape = (m_requests.size() + r.start) % 3;
            const std::string body(10 + r.start % 50, 'a');
            if (m_spoilNext && !m_spoiled) {
                m_spoiled = true;
                const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
                switch (shape) {
                case 0: m_server += "HTTP/1.1 200 OK\r\nX-A: a\r\n b\r\n" + length + "\r\n"; break;
                case 1:
                    m_server += "HTTP/1.1 200 OK\r\n" + length + "Content-Length: " + std::to_string(body.size() + 1) +
                                "\r\n\r\n";
                    break;
                default: m_server += "HTTP/1.1 2OO OK\r\n" + length + "\r\n"; break;
                }
                m_lostAt = m_server.size();
                m_server += body;
                r.answered = true;
                r.answerEnd = m_server.size();
                continue;
            }
            if (shape == 2) m_server += "HTTP/1.1 100 Continue\r\n\r\n";
            if (r.head) {
                m_server += "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
            } else if (shape == 1) {
                m_server += "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(body.size()) + "\r\n" + body +
                            "\r\n0\r\n\r\n";
            } else {
                m_server += "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            }
            r.answered = true;
            r.answerEnd = m_server.size();
        }
    }

    // A request sent whole still waits for all of its answer.
    bool awaited() const {
        for (const Request& r : m_requests)
            if (m_clientSent >= r.end && m_serverSent < r.answerEnd) return true;
        return false;
    }

    void checkPromises(const ConnectionProgress& p, TimePoint now, TimePoint accepted, TimePoint passedAt,
                       TimePoint movedAt) const {
        const vigil::HttpExchangeWatch& w = p.watch();
        // No wait exempts a connection past the idle bound.
        for (const auto later : kLater)
            if (now + later - movedAt >= m_limits.idleBound && !p.stalledSince(now + later, m_limits) &&
                !p.endingSince())
                __builtin_trap();
        // A whole request waiting on a server silent for the idle bound is
        // no exemption, whatever the client sends.
        if (!m_serverEnded && !answersLost() && awaited() && !p.isAnswerHeld())
            for (const auto later : kLater)
                if (now + later - m_serverAt >= m_limits.idleBound && !p.stalledSince(now + later, m_limits) &&
                    !p.endingSince())
                    __builtin_trap();
        // A failed client, or an ended server once no answer bytes are held
        // for the client: nothing is left to wait for, from then on.
        if (m_clientFailed || (m_serverEnded && !p.isAnswerHeld())) {
            if (!p.endingSince()) __builtin_trap();
            return;
        }
        if (m_serverEnded) return;  // what is held is judged as any reader
        if (w.answersFollowed() == answersLost()) __builtin_trap();
        // Answers it can't follow: silence both ways for the stall window,
        // with nothing held, is a stall.
        if (answersLost() && !p.isRequestHeld() && !p.isAnswerHeld())
            for (const auto later : kLater)
                if (now + later - movedAt >= m_limits.stallWindow && !p.stalledSince(now + later, m_limits))
                    __builtin_trap();
        // Every request here can be followed, until so many have gone
        // unanswered (as the watch sees it, once the answers are lost) that
        // it gives the requests up too.
        if (!w.requestsFollowed()) {
            if (!answersLost()) __builtin_trap();
            return;
        }
        // The head under way, as the script knows it: the first one from the
        // accept, a later one from its first byte until its blank line.
        std::size_t owed = 0;
        for (std::size_t k = 0; k < m_requests.size(); ++k) {
            const Request& r = m_requests[k];
            if ((k == 0 || m_clientSent > r.start) && m_clientSent < r.headEnd) owed = k + 1;
        }
        if (m_requests.empty()) owed = 1;
        // Bytes that are no request begin the next head, whatever they are.
        if (m_junk && !m_requests.empty()) owed = m_requests.size() + 1;
        if (p.headOwed() != (owed > 0)) __builtin_trap();
        if (owed > 0 && p.headNumber() != owed) __builtin_trap();

        const bool waiting = (!answersLost() && awaited()) || p.isAnswerHeld();
        // A whole request waits for its answer: the connection is not the
        // client's to lose (an answer it leaves untaken aside), while the
        // answers are followed, up to the idle bound.
        if (!answersLost() && awaited() && !p.isAnswerHeld())
            for (const auto later : kLater)
                if (now + later - movedAt < m_limits.idleBound && now + later - m_serverAt < m_limits.idleBound &&
                    p.stalledSince(now + later, m_limits))
                    __builtin_trap();
        if (owed == 1) {
            if (!p.headTimed() || p.headDeadline(m_limits) < accepted + m_limits.headTimeout) __builtin_trap();
        } else if (owed > 1) {
            // A later head: its time waits for every answer before it, and
            // then runs, from that moment or its first byte.
            if (waiting == p.headTimed()) __builtin_trap();
            const bool junk = owed > m_requests.size();
            const TimePoint from = std::max(passedAt, junk ? m_junkFirst : m_requests[owed - 1].firstByte);
            if (p.headTimed() && p.headDeadline(m_limits) < from + m_limits.headTimeout) __builtin_trap();
            // Bytes that are no request: the time runs from the first of them
            // sent after every answer has passed (unless the relay could not
            // read on), or the connection is stalled.
            if (junk && !waiting && !m_restarted && p.headDeadline(m_limits) > from + m_limits.headTimeout &&
                !p.stalledSince(now, m_limits))
                __builtin_trap();
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 1;  // past the 0xFF
    const vigil::ProgressLimits m_limits;
    std::string m_client;
    std::string m_server;
    std::size_t m_clientSent = 0;
    std::size_t m_serverSent = 0;
    std::vector<Request> m_requests;
    bool m_spoilNext = false;  // the next answer is one the watch can't follow
    bool m_spoiled = false;
    std::size_t m_lostAt = 0;  // the watch loses the answers once past here
    bool m_serverEnded = false;
    bool m_clientFailed = false;
    bool m_restarted = false;   // the relay restarted a head's time
    bool m_junk = false;        // the client sends bytes that are no request
    TimePoint m_junkFirst{};
    std::string m_junkLine;     // the junk's line so far (its first two bytes)
    TimePoint m_serverAt{};     // the server last sent or took something, or a wait on it began
    std::size_t m_requestAcked = 0;
    std::size_t m_answerAcked = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 0xFF) return Script(data, size).run();
    return freeForm(data, size);
}
