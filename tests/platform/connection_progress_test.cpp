// The relay's slot rule on its own: scripts of what passes through a
// connection, on a simulated clock, at the relay's own figures (10 s heads,
// a 10-s stall window with a floor of 1 KiB, a 1-s grace, answers untaken for
// 10 s, 15 minutes without a byte).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/connection_progress.h"

using vigil::ConnectionProgress;
using vigil::ProgressLimits;
using TimePoint = ConnectionProgress::TimePoint;

namespace {

// An arbitrary start, well away from the clock's epoch.
const TimePoint kStart = TimePoint{} + std::chrono::hours(1000);

TimePoint at(double seconds) { return kStart + std::chrono::milliseconds(std::llround(seconds * 1000)); }

std::string describe(const std::optional<TimePoint>& t) {
    if (!t) return "never";
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*t - kStart).count() / 1000.0) + " s";
}

// What passes through one connection, and when.
struct Script {
    struct Step {
        double at;
        std::function<void(ConnectionProgress&, TimePoint)> apply;
    };
    std::vector<Step> steps;

    Script& client(double t, std::string bytes) {
        steps.push_back({t, [b = std::move(bytes)](ConnectionProgress& p, TimePoint now) { p.clientBytes(b, now); }});
        return *this;
    }
    Script& server(double t, std::string bytes) {
        steps.push_back({t, [b = std::move(bytes)](ConnectionProgress& p, TimePoint now) { p.serverBytes(b, now); }});
        return *this;
    }
    Script& requestHeld(double t, bool held) {
        steps.push_back({t, [held](ConnectionProgress& p, TimePoint now) { p.requestHeld(held, now); }});
        return *this;
    }
    Script& answerHeld(double t, bool held) {
        steps.push_back({t, [held](ConnectionProgress& p, TimePoint now) { p.answerHeld(held, now); }});
        return *this;
    }
    Script& taken(double t, std::uint64_t n) {
        steps.push_back({t, [n](ConnectionProgress& p, TimePoint now) { p.answerTaken(n, now); }});
        return *this;
    }
    Script& serverEnds(double t) {
        steps.push_back({t, [](ConnectionProgress& p, TimePoint now) { p.serverEnded(now); }});
        return *this;
    }
    Script& clientFails(double t) {
        steps.push_back({t, [](ConnectionProgress& p, TimePoint now) { p.clientFailed(now); }});
        return *this;
    }
    Script& over(double t) {
        steps.push_back({t, [](ConnectionProgress& p, TimePoint now) { p.exchangeOver(now); }});
        return *this;
    }
    // The server's socket has acknowledged the request bytes up to `total`
    // (in all), beneath the relay (steps added in time order).
    Script& serverAcked(double t, std::uint64_t total) {
        const std::uint64_t from = acked;
        acked = total;
        steps.push_back({t, [from, total](ConnectionProgress& p, TimePoint now) { p.requestAcked(from, total, now); }});
        return *this;
    }
    std::uint64_t acked = 0;
    // One byte from the client every `step` seconds from `from` until `to`.
    Script& byteEvery(double from, double step, double to, char byte = 'G') {
        for (double t = from; t < to - 1e-9; t += step) client(t, std::string(1, byte));
        return *this;
    }
    // The client sends `bytes` one byte at a time, one every `step` seconds
    // from `from` on.
    Script& trickle(double from, double step, const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) client(from + step * static_cast<double>(i), bytes.substr(i, 1));
        return *this;
    }
    // The client takes `perSecond` bytes of a held answer every second, in
    // four pieces, from `from` until `to`.
    Script& reads(double from, double to, std::uint64_t perSecond) {
        for (double t = from; t < to - 1e-9; t += 0.25) taken(t, perSecond / 4);
        return *this;
    }
};

// Marks a check that does not look at the head's time.
constexpr double kAnyHead = -1;

// What the rule must say at a moment: since when the connection is stalled
// (nullopt: it is not), since when it is at rest, when the time of the head
// it owes is up (nullopt: no head's time runs), and since when it is ending.
struct Check {
    double at;
    std::optional<double> stalledSince;
    std::optional<double> restingSince = std::nullopt;
    std::optional<double> headDue = kAnyHead;
    std::optional<double> endingSince = std::nullopt;
};

struct Row {
    std::string name;
    Script script;
    std::vector<Check> checks;
};

std::string post(std::size_t bodyLength) {
    return "POST /api/generate HTTP/1.1\r\nHost: 127.0.0.1:11430\r\nContent-Type: application/json\r\n"
           "Content-Length: " + std::to_string(bodyLength) + "\r\n\r\n";
}
const std::string kGet = "GET /api/tags HTTP/1.1\r\nHost: localhost\r\n\r\n";
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
const std::string kLargeHead = "HTTP/1.1 200 OK\r\nContent-Length: 20000000\r\n\r\n";
const std::string kStreamHead = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kChunk = "20\r\n{\"response\":\"The\",\"done\":false}\n\r\n";

// Runs the script and asks the rule at each check, in time order.
void runRow(const Row& row, const ProgressLimits& limits) {
    SCOPED_TRACE(row.name);
    ConnectionProgress p(at(0), limits.stallWindow);
    std::size_t next = 0;
    auto steps = row.script.steps;
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    for (const Check& c : row.checks) {
        while (next < steps.size() && steps[next].at <= c.at) {
            steps[next].apply(p, at(steps[next].at));
            ++next;
        }
        const auto expectStalled = c.stalledSince ? std::optional<TimePoint>(at(*c.stalledSince)) : std::nullopt;
        const auto expectResting = c.restingSince ? std::optional<TimePoint>(at(*c.restingSince)) : std::nullopt;
        const auto expectEnding = c.endingSince ? std::optional<TimePoint>(at(*c.endingSince)) : std::nullopt;
        EXPECT_EQ(describe(p.stalledSince(at(c.at), limits)), describe(expectStalled)) << "stalled, at " << c.at << " s";
        EXPECT_EQ(describe(p.restingSince(at(c.at), limits)), describe(expectResting)) << "resting, at " << c.at << " s";
        EXPECT_EQ(describe(p.endingSince()), describe(expectEnding)) << "ending, at " << c.at << " s";
        if (c.headDue && *c.headDue == kAnyHead) continue;
        const auto due = p.headTimed() ? std::optional<TimePoint>(p.headDeadline(limits)) : std::nullopt;
        EXPECT_EQ(describe(due), describe(c.headDue ? std::optional<TimePoint>(at(*c.headDue)) : std::nullopt))
            << "head due, at " << c.at << " s";
    }
}

}  // namespace

// Who is stalled, who makes progress, and who is at rest: each way a crowd
// can hold the relay's slots, the connections it must never cut, and the
// readers of a held answer.
TEST(ConnectionProgress, TellsWhoIsStalledSinceWhenAndWhoIsAtRest) {
    const ProgressLimits limits;  // the relay's own figures
    const std::string slowHead = post(2) + "{}";
    std::vector<Row> rows;

    // -- Ways of holding a slot.
    rows.push_back({"silent: owes its first head from the accept", Script{}, {{0.9, std::nullopt}, {1.0, 0.0}, {30, 0.0}}});
    rows.push_back({"one byte of a head, then nothing", Script{}.client(0.1, "P"), {{0.9, std::nullopt}, {5, 0.0}}});
    rows.push_back({"a first head trickled a byte every 200 ms",
                    Script{}.trickle(0.2, 0.2, slowHead.substr(0, slowHead.size() - 4)),
                    {{0.9, std::nullopt}, {5, 0.0}, {9.5, 0.0}}});
    rows.push_back({"answered, then a later head trickled from 5 s on",
                    Script{}.client(0.1, kGet).server(0.2, kOk).trickle(5.0, 0.2, slowHead.substr(0, 40)),
                    {{4.0, std::nullopt, 0.2}, {5.9, std::nullopt}, {6.0, 5.0}, {12, 5.0}}});
    rows.push_back({"a whole head, then its 1 MB body a byte every 2 s",
                    Script{}.client(0.1, post(1000000)).trickle(0.5, 2.0, std::string(20, 'x')),
                    {{0.9, std::nullopt}, {1.0, 0.0}, {30, 0.0}}});
    rows.push_back({"a never-reading client: the answer held from 0.5 s, nothing taken",
                    Script{}.client(0.1, kGet).server(0.5, kLargeHead + "xxxx").answerHeld(0.5, true),
                    {{10.4, std::nullopt}, {10.5, 0.5}, {60, 0.5}}});
    // Any byte after the answers begins the next head, a CR too: its 10 s
    // run from there, and its rate is judged.
    rows.push_back({"answered, then a CR every 0.5 s", Script{}.client(0.0, kGet).server(0.1, kOk).byteEvery(0.5, 0.5, 60, '\r'),
                    {{0.4, std::nullopt, std::nullopt, std::nullopt}, {1.4, std::nullopt, std::nullopt, 10.5}, {1.5, 0.5, std::nullopt, 10.5}}});
    rows.push_back({"answered, then an empty line and nothing else", Script{}.client(0.0, kGet).server(0.1, kOk).client(3.0, "\r\n"),
                    {{2.0, std::nullopt, 0.1, std::nullopt}, {4.0, 3.0, std::nullopt, 13.0}}});
    rows.push_back({"answered at 0.1 s, then quiet", Script{}.client(0.0, kGet).server(0.1, kOk),
                    {{1.0, std::nullopt, std::nullopt}, {1.1, std::nullopt, 0.1}, {100, std::nullopt, 0.1}}});

    // -- Requests the watch cannot follow, answered and kept open by a
    // lenient server: judged by what moves both ways, stalled once under
    // 1 KiB passed in the last 10 s (from a second after it was lost on).
    const struct {
        const char* name;
        std::string request;
    } unfollowed[] = {
        {"CONNECT", "CONNECT example:443 HTTP/1.1\r\nHost: example:443\r\n\r\n"},
        {"a folded header line", "GET / HTTP/1.1\r\nHost: localhost\r\nX-Folded: a\r\n b\r\n\r\n"},
        {"an unknown transfer coding", "GET / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip\r\n\r\n"},
        {"an invalid Content-Length", "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 12abc\r\n\r\n"},
        {"a switch to another protocol", "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"},
    };
    for (const auto& u : unfollowed) {
        const bool upgrade = u.request.starts_with("GET /ws");
        const std::string answer = upgrade ? "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n" : kOk;
        // A switch is seen only in its answer, at 0.1 s.
        const double lost = upgrade ? 0.1 : 0.0;
        rows.push_back({u.name, Script{}.client(0.0, u.request).server(0.1, answer),
                        {{lost + 0.9, std::nullopt}, {lost + 1.0, lost}, {60, lost}}});
    }
    const std::string connect = "CONNECT x:1 HTTP/1.1\r\nHost: x:1\r\n\r\n";
    const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 19\r\n\r\n"
                                 "404 page not found\n";
    rows.push_back({"CONNECT answered 404, then a byte every 9 s",
                    Script{}.client(0.0, connect).server(0.1, notFound).byteEvery(9.0, 9.0, 60),
                    {{0.9, std::nullopt}, {1.0, 0.0}, {9.5, 0.0}, {59, 0.0}}});
    rows.push_back({"CONNECT, then a byte either way every 5 s",
                    Script{}.client(0.0, connect).server(5.0, "x").client(10.0, "y").server(15.0, "x").client(20.0, "y"),
                    {{0.9, std::nullopt}, {1.0, 0.0}, {29.9, 0.0}}});
    rows.push_back({"CONNECT, then 2 KiB from the server every 5 s until 25 s: bytes keep moving",
                    Script{}
                        .client(0.0, connect)
                        .server(0.5, std::string(2048, 'x'))
                        .server(5.5, std::string(2048, 'x'))
                        .server(10.5, std::string(2048, 'x'))
                        .server(15.5, std::string(2048, 'x'))
                        .server(20.5, std::string(2048, 'x'))
                        .server(25.5, std::string(2048, 'x')),
                    {{0.4, std::nullopt}, {1.0, std::nullopt}, {20, std::nullopt}, {34.9, std::nullopt}, {36.0, 0.0}}});
    rows.push_back({"CONNECT whose bytes the server is not taking: waits, up to 15 minutes",
                    Script{}.client(0.0, "CONNECT h:1 HTTP/1.1\r\n\r\n").requestHeld(0.0, true),
                    {{60, std::nullopt}, {899.9, std::nullopt}, {900, 0.0}}});
    // Transfer-Encoding decides: the server waits for chunks that never come.
    rows.push_back({"Content-Length: 0 and chunked, no body",
                    Script{}.client(0.0, "POST / HTTP/1.1\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n"),
                    {{0.9, std::nullopt}, {1.0, 0.0}, {90, 0.0}}});
    rows.push_back({"chunked and Content-Length: 0, no body",
                    Script{}.client(0.0, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n"),
                    {{1.0, 0.0}}});

    // -- Answers the watch cannot follow: nothing tells whether another is
    // coming, so no wait is the server's. Judged by what moves both ways
    // from a second after the answer on; a later head is timed from its
    // first byte.
    const struct {
        const char* name;
        std::string answer;
    } lostAnswers[] = {
        {"an answer with a folded header line",
         "HTTP/1.1 200 OK\r\nX-A: a\r\n b\r\nContent-Length: 2\r\n\r\n{}"},
        {"an answer with two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello"},
        {"two answers to one request", kOk + kOk},
    };
    for (const auto& a : lostAnswers) {
        rows.push_back({std::string(a.name) + ", then nothing", Script{}.client(0.0, kGet).server(0.1, a.answer),
                        {{1.0, std::nullopt, std::nullopt, std::nullopt},
                         {1.1, 0.1, std::nullopt, std::nullopt},
                         {60, 0.1}}});
        rows.push_back({std::string(a.name) + ", then half the next head",
                        Script{}.client(0.0, kGet).server(0.1, a.answer).client(0.2, "GET /api"),
                        {{1.0, std::nullopt, std::nullopt, 10.2}, {1.1, 0.1, std::nullopt, 10.2}, {60, 0.1}}});
        rows.push_back({std::string(a.name) + ", then a byte every 9 s",
                        Script{}.client(0.0, kGet).server(0.1, a.answer).byteEvery(9.0, 9.0, 60),
                        {{1.0, std::nullopt}, {1.1, 0.1}, {9.5, 0.1}, {59, 0.1}}});
        rows.push_back({std::string(a.name) + ", 15 s after the request, with half the next head sent ahead",
                        Script{}.client(0.0, kGet + "GET /api").server(15.0, a.answer),
                        {{14.9, std::nullopt, std::nullopt, std::nullopt},
                         {15.0, std::nullopt, std::nullopt, 25.0},
                         {16.0, 15.0, std::nullopt, 25.0}}});
    }
    rows.push_back({"an answer the watch cannot follow, held in the relay from 0.5 s to 30 s while the client takes it",
                    Script{}
                        .client(0.0, kGet)
                        .server(0.5, "HTTP/1.1 200 OK\r\nX-A: a\r\n b\r\nContent-Length: 9000000\r\n\r\nxx")
                        .answerHeld(0.5, true)
                        .reads(0.5, 30, 4096)
                        .answerHeld(30.0, false),
                    {{29.9, std::nullopt}, {30.9, std::nullopt}, {31.0, 30.0}}});

    // -- Never cut while the server works on them, up to 15 minutes without
    // a byte.
    rows.push_back({"a whole request whose answer starts after 60 s", Script{}.client(0.0, kGet).server(60.0, kOk),
                    {{59.9, std::nullopt}, {60.5, std::nullopt, std::nullopt}, {61.0, std::nullopt, 60.0}}});
    rows.push_back({"a whole request whose answer starts after 14 minutes, then pauses for 15",
                    Script{}.client(0.0, kGet).server(840.0, kStreamHead + kChunk),
                    {{839.9, std::nullopt}, {1739.9, std::nullopt}, {1740.0, 840.0}}});
    rows.push_back({"a whole request the server never answers", Script{}.client(0.0, kGet),
                    {{899.9, std::nullopt}, {900.0, 0.0}, {3600, 0.0}}});
    rows.push_back({"at rest for 15 minutes", Script{}.client(0.0, kGet).server(0.1, kOk),
                    {{899.9, std::nullopt, 0.1}, {900.1, 0.1, std::nullopt}}});
    // The server's silence bounds a wait on it, however the client trickles
    // meanwhile; a request still being sent is judged by its rate alone.
    rows.push_back({"a whole request never answered, the client sending a CR every 0.5 s",
                    Script{}.client(0.0, kGet).byteEvery(0.5, 0.5, 1000, '\r'),
                    {{899.9, std::nullopt}, {900.0, 0.0}, {950, 0.0}}});
    rows.push_back({"a whole request never answered, a pipelined body trickled behind it",
                    Script{}.client(0.0, kGet + post(1000000)).byteEvery(0.5, 2.0, 1000, 'x'),
                    {{899.9, std::nullopt}, {900.0, 0.0}}});
    rows.push_back({"a stream paused from 60 s, the client sending a byte of its next head every second",
                    Script{}.client(0.0, post(2) + "{}").server(60.0, kStreamHead + kChunk).byteEvery(61.0, 1.0, 1000),
                    {{959.9, std::nullopt}, {960.0, 60.0}}});
    {
        Script upload;
        upload.client(0.0, post(3000000));
        for (int k = 0; k < 4800; ++k) upload.client(0.25 * k, std::string(512, 'x'));
        rows.push_back({"an upload at 2 KiB/s for 20 minutes: moving above the floor", upload,
                        {{600, std::nullopt}, {1150, std::nullopt}}});
    }
    // Bytes the kernel hands on move, though the relay reads and writes
    // nothing: a whole 1 MB request the server takes at 1 KiB/s from the
    // kernel's queues (acknowledged about 64 KiB at a time), answered after.
    {
        Script slowServer;
        slowServer.client(0.0, post(1000000) + std::string(1000000, 'x'));
        for (int k = 1; k * 65536 <= 1000000 + 2 * 65536; ++k)
            slowServer.serverAcked(64.0 * k, std::min<std::uint64_t>(65536ull * k, 1000000 + post(1000000).size()));
        slowServer.server(980.0, kOk);
        rows.push_back({"a whole 1 MB request the server takes at 1 KiB/s from the kernel, answered at 980 s", slowServer,
                        {{899.9, std::nullopt}, {960.0, std::nullopt}, {979.9, std::nullopt}, {981.0, std::nullopt, 980.0}}});
    }
    rows.push_back({"request bytes held for a server that takes them, acknowledged a KiB every 30 s",
                    Script{}
                        .client(0.0, post(100000000) + std::string(65536, 'x'))
                        .requestHeld(0.1, true)
                        .serverAcked(300.0, 1024)
                        .serverAcked(600.0, 2048)
                        .serverAcked(890.0, 3072)
                        .serverAcked(1180.0, 4096),
                    {{1180.0, std::nullopt}, {2079.9, std::nullopt}, {2080.0, 1180.0}}});
    // What the server's kernel takes of bytes trickled behind a waiting
    // request is not the server's progress.
    {
        Script trickled;
        trickled.client(0.0, kGet).serverAcked(0.0, kGet.size());
        for (int k = 1; k < 2000; ++k) {
            trickled.client(0.5 * k, "x");
            trickled.serverAcked(0.5 * k + 0.01, kGet.size() + static_cast<std::uint64_t>(k));
        }
        rows.push_back({"a whole request never answered, bytes trickled behind it acknowledged by the server", trickled,
                        {{899.9, std::nullopt}, {900.0, 0.0}}});
    }
    rows.push_back({"a chunked stream that pauses 30 s between lines",
                    Script{}.client(0.0, post(2) + "{}").server(0.1, kStreamHead + kChunk).server(30.1, kChunk),
                    {{30.0, std::nullopt}, {60.0, std::nullopt}}});
    rows.push_back({"an HTTP/1.0 answer with no length, 15 s between lines, ended by the close",
                    Script{}
                        .client(0.0, "GET /api/tags HTTP/1.0\r\n\r\n")
                        .server(0.1, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nline 1\n")
                        .server(15.1, "line 2\n")
                        .server(30.1, "line 3\n"),
                    {{15.0, std::nullopt}, {30.0, std::nullopt}, {100, std::nullopt}}});
    rows.push_back({"a body the server is not taking, then taking again at 20 s",
                    Script{}.client(0.0, post(100000) + std::string(2000, 'x')).requestHeld(0.1, true).requestHeld(20.0, false),
                    {{19.9, std::nullopt}, {20.9, std::nullopt}, {21.0, 20.0}}});
    rows.push_back({"a body at 200 B/s: slow, but above the floor",
                    Script{}.client(0.0, post(100000)).trickle(0.0, 0.005, std::string(6000, 'x')),
                    {{5, std::nullopt}, {15, std::nullopt}, {29, std::nullopt}}});

    // -- Requests sent ahead of the answer to the one before (pipelining):
    // while a whole request waits for its answer, the next one's time does
    // not run; it runs from when every answer before it has passed in full.
    const std::string halfHead = "GET /api/ta";
    rows.push_back({"a whole request and half the next head, answered after the head limit",
                    Script{}.client(0.0, kGet + halfHead).server(15.0, kOk),
                    {{0.9, std::nullopt, std::nullopt, std::nullopt},
                     {9.9, std::nullopt, std::nullopt, std::nullopt},
                     {14.9, std::nullopt, std::nullopt, std::nullopt},
                     {15.0, std::nullopt, std::nullopt, 25.0},
                     {15.9, std::nullopt, std::nullopt, 25.0},
                     {16.0, 15.0, std::nullopt, 25.0}}});
    rows.push_back({"the same, the answer held in the relay from 15 s until 18 s",
                    Script{}.client(0.0, kGet + halfHead).server(15.0, kOk).answerHeld(15.0, true).answerHeld(18.0, false),
                    {{17.9, std::nullopt, std::nullopt, std::nullopt},
                     {18.0, std::nullopt, std::nullopt, 28.0},
                     {19.0, 18.0, std::nullopt, 28.0}}});
    rows.push_back({"the same, the answer streamed from 5 s to 30 s",
                    Script{}
                        .client(0.0, kGet + halfHead)
                        .server(5.0, kStreamHead + kChunk)
                        .server(20.0, kChunk)
                        .server(30.0, "0\r\n\r\n"),
                    {{10.0, std::nullopt, std::nullopt, std::nullopt},
                     {29.9, std::nullopt, std::nullopt, std::nullopt},
                     {30.0, std::nullopt, std::nullopt, 40.0}}});
    rows.push_back({"a whole pipelined next request: nothing is owed",
                    Script{}.client(0.0, kGet + kGet).server(15.0, kOk).server(16.0, kOk),
                    {{1.0, std::nullopt, std::nullopt, std::nullopt},
                     {15.5, std::nullopt, std::nullopt, std::nullopt},
                     {17.0, std::nullopt, 16.0, std::nullopt}}});
    rows.push_back({"a next head begun with the request, trickled after the answer: timed from the answer",
                    Script{}.client(0.0, kGet + "G").server(5.0, kOk).trickle(5.2, 0.2, "ET /api/tags HTTP/1.1\r\nHost: l"),
                    {{4.9, std::nullopt, std::nullopt, std::nullopt},
                     {5.9, std::nullopt, std::nullopt, 15.0},
                     {6.0, 5.0, std::nullopt, 15.0}}});
    rows.push_back({"a next head begun after the answer: timed from its first byte",
                    Script{}.client(0.0, kGet).server(5.0, kOk).trickle(8.0, 0.2, "GET /api/tags HTTP/1.1\r\nHost: l"),
                    {{7.9, std::nullopt, 5.0, std::nullopt},
                     {8.9, std::nullopt, std::nullopt, 18.0},
                     {9.0, 8.0, std::nullopt, 18.0}}});
    rows.push_back({"a body trickled behind a whole request: judged once its answer has passed",
                    Script{}.client(0.0, kGet + post(1000000)).trickle(0.5, 2.0, std::string(20, 'x')).server(12.0, kOk),
                    {{11.9, std::nullopt, std::nullopt, std::nullopt},
                     {12.9, std::nullopt, std::nullopt, std::nullopt},
                     {13.0, 12.0, std::nullopt, std::nullopt}}});
    // An answer nobody asked for is not waited for: the slow head is judged.
    rows.push_back({"a first head is timed from the accept, whatever the server sends",
                    Script{}.server(0.5, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello").client(1.0, "GET / HT"),
                    {{0.9, std::nullopt, std::nullopt, 10.0}, {5.0, 0.0, std::nullopt, 10.0}}});

    // -- The server ends its side: the exchange is over once the relay holds
    // nothing for the client.
    rows.push_back({"an HTTP/1.0 answer with no length, ended by the close at 20 s",
                    Script{}
                        .client(0.0, "GET /api/tags HTTP/1.0\r\n\r\n")
                        .server(0.1, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nline 1\n")
                        .server(15.1, "line 2\n")
                        .serverEnds(20.0),
                    {{19.9, std::nullopt}, {20.0, std::nullopt, std::nullopt, kAnyHead, 20.0}, {100, std::nullopt, std::nullopt, kAnyHead, 20.0}}});
    rows.push_back({"a 400 that ends with the close, and a second request it never answers",
                    Script{}
                        .client(0.0, "GET /x HTTP/1.1\r\n\r\n" + kGet)
                        .server(0.1, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n400 Bad Request")
                        .serverEnds(0.1),
                    {{0.1, std::nullopt, std::nullopt, kAnyHead, 0.1}, {60, std::nullopt, std::nullopt, kAnyHead, 0.1}}});
    rows.push_back({"a request the server closes instead of answering",
                    Script{}.client(0.0, kGet).serverEnds(5.0),
                    {{4.9, std::nullopt}, {5.0, std::nullopt, std::nullopt, kAnyHead, 5.0}}});
    rows.push_back({"a Connection: close answer with a second request behind it",
                    Script{}
                        .client(0.0, "GET /api/tags HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" + kGet)
                        .server(0.1, kOk)
                        .serverEnds(0.1),
                    {{0.1, std::nullopt, std::nullopt, kAnyHead, 0.1}}});
    rows.push_back({"an answer still held for a reader at 4 KiB/s when the server ends at 1 s",
                    Script{}
                        .client(0.0, kGet)
                        .server(0.5, kLargeHead + "xx")
                        .answerHeld(0.5, true)
                        .serverEnds(1.0)
                        .reads(0.5, 30, 4096)
                        .answerHeld(30.0, false),
                    {{1.0, std::nullopt}, {29.9, std::nullopt}, {30.0, std::nullopt, std::nullopt, kAnyHead, 30.0}}});
    rows.push_back({"an answer held for a reader that stops at 10 s, the server ended at 1 s",
                    Script{}
                        .client(0.0, kGet)
                        .server(0.5, kLargeHead + "xx")
                        .answerHeld(0.5, true)
                        .serverEnds(1.0)
                        .reads(0.5, 10, 4096),
                    {{18.99, std::nullopt}, {19.0, 0.5}}});
    rows.push_back({"the server resets mid-answer: ending once its end is read, after what it sent before",
                    Script{}
                        .client(0.0, kGet)
                        .server(0.5, kLargeHead + std::string(65536, 'x'))
                        .server(1.0, std::string(65536, 'x'))
                        .server(2.0, std::string(65536, 'x'))
                        .serverEnds(3.0),
                    {{2.9, std::nullopt}, {3.0, std::nullopt, std::nullopt, kAnyHead, 3.0}}});
    rows.push_back({"the relay answered in the server's place", Script{}.client(0.0, kGet).over(0.1),
                    {{0.1, std::nullopt, std::nullopt, kAnyHead, 0.1}, {1000, std::nullopt, std::nullopt, kAnyHead, 0.1}}});
    rows.push_back({"a client reset with request bytes the server is not taking",
                    Script{}.client(0.0, post(100000) + std::string(2000, 'x')).requestHeld(0.1, true).clientFails(5.0),
                    {{4.9, std::nullopt}, {5.0, std::nullopt, std::nullopt, kAnyHead, 5.0}}});

    // -- Readers of a held answer, judged by what they take.
    for (const std::uint64_t rate : {1024u, 4096u, 16384u}) {
        rows.push_back({"a reader taking " + std::to_string(rate / 1024) + " KiB/s",
                        Script{}.client(0.0, kGet).server(0.5, kLargeHead + "xx").answerHeld(0.5, true).reads(0.5, 300, rate),
                        {{11, std::nullopt}, {60, std::nullopt}, {299, std::nullopt}}});
    }
    rows.push_back({"a reader taking 100 B/s: under the floor",
                    Script{}.client(0.0, kGet).server(0.5, kLargeHead).answerHeld(0.5, true).reads(0.5, 60, 100),
                    {{10.4, std::nullopt}, {10.5, 0.5}}});
    rows.push_back({"a reader that stops at 20 s",
                    Script{}.client(0.0, kGet).server(0.5, kLargeHead).answerHeld(0.5, true).reads(0.5, 20, 16384),
                    {{28.99, std::nullopt}, {29.0, 0.5}, {60, 0.5}}});
    rows.push_back({"a reader whose held bytes went on at 8 s, held again at 9 s",
                    Script{}.client(0.0, kGet).server(0.5, kLargeHead).answerHeld(0.5, true).answerHeld(8.0, false).answerHeld(9.0, true),
                    {{18.9, std::nullopt}, {19.0, 9.0}}});

    for (const Row& row : rows) runRow(row, limits);
}

// Request heads: which one is owed and since when its time runs.
TEST(ConnectionProgress, TimesEachRequestHeadFromItsFirstByte) {
    ConnectionProgress p(at(0), std::chrono::seconds(10));
    EXPECT_TRUE(p.headOwed());
    EXPECT_EQ(p.headNumber(), 1u);
    EXPECT_EQ(p.headSince(), at(0)) << "the first head from the accept";
    p.clientBytes("GET / HT", at(3));
    EXPECT_EQ(p.headSince(), at(0)) << "its first byte does not restart it";
    p.clientBytes("TP/1.1\r\n\r\n", at(4));
    EXPECT_FALSE(p.headOwed());
    p.serverBytes(kOk, at(5));
    EXPECT_FALSE(p.headOwed()) << "at rest there is no head to time";
    p.clientBytes("G", at(20));
    EXPECT_TRUE(p.headOwed());
    EXPECT_EQ(p.headNumber(), 2u);
    EXPECT_EQ(p.headSince(), at(20)) << "a later head from its first byte";
    EXPECT_EQ(p.headDeadline(ProgressLimits{}), at(30));
    p.restartHead(at(25));
    EXPECT_EQ(p.headSince(), at(25));
    EXPECT_TRUE(p.headTimed());
    // A whole head and the start of the next in one piece: the next one's
    // time waits for the answer to the one before.
    p.clientBytes("ET / HTTP/1.1\r\n\r\nGE", at(26));
    EXPECT_TRUE(p.headOwed());
    EXPECT_EQ(p.headNumber(), 3u);
    EXPECT_FALSE(p.headTimed());
    p.serverBytes(kOk.substr(0, 20), at(40));
    EXPECT_FALSE(p.headTimed()) << "an answer half-way has not passed";
    p.serverBytes(kOk.substr(20), at(41));
    EXPECT_TRUE(p.headTimed());
    EXPECT_EQ(p.headSince(), at(41));
    EXPECT_EQ(p.headDeadline(ProgressLimits{}), at(51));
    // Bytes that can't be followed owe no head.
    ConnectionProgress q(at(0), std::chrono::seconds(10));
    q.clientBytes("CONNECT h:1 HTTP/1.1\r\n\r\nabc", at(1));
    EXPECT_FALSE(q.headOwed());
}

// At the cap: the connection ending longest gives its slot up, else the one
// stalled longest, else the one at rest longest, else nobody.
TEST(ConnectionProgress, TheSlotGoesFromTheLongestEndingElseStalledElseAtRest) {
    const ProgressLimits limits;
    auto silentSince = [](double t) {
        ConnectionProgress p(at(t), std::chrono::seconds(10));
        return p;
    };
    auto answeredAt = [](double t) {
        ConnectionProgress p(at(t - 0.1), std::chrono::seconds(10));
        p.clientBytes(kGet, at(t - 0.1));
        p.serverBytes(kOk, at(t));
        return p;
    };
    auto waiting = [] {
        ConnectionProgress p(at(0), std::chrono::seconds(10));
        p.clientBytes(kGet, at(0));
        return p;
    };
    // A whole request waiting for its answer with half the next head behind it.
    auto pipelined = [] {
        ConnectionProgress p(at(0), std::chrono::seconds(10));
        p.clientBytes(kGet + "GET /api/ta", at(0));
        return p;
    };
    // Answered, then the server ended its side; or the client failed while
    // its request waited.
    auto endedAt = [](double t) {
        ConnectionProgress p(at(0), std::chrono::seconds(10));
        p.clientBytes(kGet, at(0));
        p.serverBytes(kOk, at(0.1));
        p.serverEnded(at(t));
        return p;
    };
    auto failedAt = [](double t) {
        ConnectionProgress p(at(0), std::chrono::seconds(10));
        p.clientBytes(kGet, at(0));
        p.clientFailed(at(t));
        return p;
    };
    const ConnectionProgress ended25 = endedAt(25), ended29 = endedAt(29.9), failed10 = failedAt(10);
    const ConnectionProgress busy = waiting();
    const ConnectionProgress ahead = pipelined();
    const ConnectionProgress stalled5 = silentSince(5), stalled3 = silentSince(3), stalled20 = silentSince(20);
    const ConnectionProgress alsoStalled5 = silentSince(5), alsoRest1 = answeredAt(1);
    const ConnectionProgress rest2 = answeredAt(2), rest1 = answeredAt(1), restNow = answeredAt(29.5);
    const double now = 30;
    struct Case {
        const char* name;
        std::vector<const ConnectionProgress*> candidates;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {"the longest stalled, before any at rest", {&busy, &stalled5, &rest1, &stalled3}, 3},
        {"the longest at rest", {&busy, &rest2, &rest1, &restNow}, 2},
        {"one stalled moments ago still comes before one at rest", {&rest1, &stalled20}, 1},
        {"every one makes progress (or rested under the grace)", {&busy, &restNow}, std::nullopt},
        {"of two stalled since the same moment, the earlier listed", {&rest1, &stalled5, &alsoStalled5}, 1},
        {"of two at rest since the same moment, the earlier listed", {&busy, &alsoRest1, &rest1}, 1},
        {"a request sent ahead waits for the answer before it", {&ahead, &busy}, std::nullopt},
        {"beside stalled ones, a request sent ahead keeps its slot", {&ahead, &stalled20, &stalled5}, 2},
        {"one ending moments ago comes before the longest stalled and at rest", {&stalled3, &rest1, &ended29}, 2},
        {"of those ending, the one ending longest", {&ended25, &busy, &failed10, &stalled3}, 2},
        {"nobody to ask", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto chosen = vigil::slotToGive(c.candidates, at(now), limits);
        EXPECT_EQ(chosen.has_value(), c.chosen.has_value()) << c.name;
        if (chosen && c.chosen) EXPECT_EQ(*chosen, *c.chosen) << c.name;
    }
}
