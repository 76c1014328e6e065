// What the relay's watch on HTTP framing makes of the bytes that pass it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http_exchange_watch.h"

using vigil::HttpExchangeWatch;

namespace {

// Feeds a script of exchanges: '>' lines go from the client, '<' lines from
// the server; each piece is fed byte by byte too, to show that where the
// bytes are split does not matter.
struct Step {
    // True for bytes the client sends, which go to clientBytes; false for bytes from the server,
    // which go to serverBytes.
    bool fromClient;
    std::string bytes;
};

// Feeds the steps in order into one new watch and returns that watch by value, so each case
// inspects its own. With byteByByte, every byte is a separate call. Callers run each case both
// ways, so a result that depended on where the pieces split would show up as a difference between
// the two passes.
HttpExchangeWatch run(const std::vector<Step>& steps, bool byteByByte) {
    HttpExchangeWatch w;
    for (const Step& s : steps) {
        if (byteByByte) {
            // The conditional only picks which feed method to call, and its value is thrown away.
            // {&c, 1} views just the current loop character, which the next iteration overwrites.
            for (char c : s.bytes) (s.fromClient ? w.clientBytes({&c, 1}) : w.serverBytes({&c, 1}));
        } else {
            (s.fromClient ? w.clientBytes(s.bytes) : w.serverBytes(s.bytes));
        }
    }
    return w;
}

// A GET with no length header carries no body, so this head alone is a whole request.
const std::string kGet = "GET /api/tags HTTP/1.1\r\nHost: localhost:11430\r\n\r\n";
// Content-Length 18 counts the body exactly: the JSON object is 17 characters and the newline
// after it is the 18th. Cases that take kPost.size() - 5 keep the whole head but only 13 of the 18
// body bytes.
const std::string kPost =
    "POST /api/generate HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 18\r\n\r\n"
    "{\"model\": \"m:7b\"}\n";
// Content-Length 2 covers just "{}". So kOk.size() - 2 leaves the head with no body, and
// kOk.size() - 1 stops one byte short of the end of the answer.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

}  // namespace

// A head is whole only at an empty line after a request line. CR LF and a bare LF both end a line,
// but a lone CR does not. Empty lines before the request line are passed over and never count as a
// head, and a 100,000-byte header line is still read through to its end.
TEST(HttpExchangeWatch, FirstHeadIsCompleteOnlyAtItsBlankLine) {
    struct Case {
        const char* name;
        std::string bytes;
        bool complete;
    } cases[] = {
        {"one byte", "G", false},
        {"request line only", "GET / HTTP/1.1\r\n", false},
        {"headers without the blank line", "GET / HTTP/1.1\r\nHost: x\r\n", false},
        {"blank line missing its LF", "GET / HTTP/1.1\r\nHost: x\r\n\r", false},
        {"CR LF CR LF", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"LF LF", "GET / HTTP/1.1\nHost: x\n\n", true},
        {"request line and blank line", "GET / HTTP/1.0\r\n\r\n", true},
        {"empty lines alone are no head", "\r\n\r\n\r\n\n\n", false},
        {"empty lines before a head", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", true},
        {"a JSON body without a head", "{\"model\": \"m\"}", false},
        {"a very long header line", "GET / HTTP/1.1\r\nX-Filler: " + std::string(100000, 'a') + "\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            const HttpExchangeWatch w = run({{true, c.bytes}}, split);
            EXPECT_EQ(w.firstHeadComplete(), c.complete) << c.name << (split ? " (byte by byte)" : "");
            // A first head on its own never leaves the exchange at rest, since nothing has
            // answered it.
            EXPECT_FALSE(w.atRest()) << c.name;
        }
    }
}

// Rest means every request sent is whole and has a whole answer. A 100 Continue is not an answer.
// Answers to HEAD and 204 have no body whatever Content-Length says, and an answer with no length
// ends only with the connection. A 101 switch, conflicting lengths or an answer nobody asked for
// loses the thread. On either side, chunked outweighs Content-Length.
TEST(HttpExchangeWatch, AtRestOnlyOnceEveryRequestIsAnsweredInFull) {
    // The first chunk's size, 1b, is hex for 27: the JSON line plus its newline. The closing
    // case's 1c is 28 for the same reason, and a size of 0 then ends the stream.
    const std::string chunkedStart =
        "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n"
        "1b\r\n{\"response\":\"Hi\",\"done\":0}\n\r\n";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool rest;
    } cases[] = {
        {"nothing yet", {}, false},
        {"waiting for the answer", {{true, kGet}}, false},
        {"request body still coming", {{true, kPost.substr(0, kPost.size() - 5)}}, false},
        {"whole request, no answer", {{true, kPost}}, false},
        {"answer head only", {{true, kGet}, {false, kOk.substr(0, kOk.size() - 2)}}, false},
        {"answer body cut short", {{true, kGet}, {false, kOk.substr(0, kOk.size() - 1)}}, false},
        {"answered", {{true, kGet}, {false, kOk}}, true},
        {"answered, then an empty line: the next head has begun", {{true, kGet}, {false, kOk}, {true, "\r\n"}}, false},
        {"answered, next head begun", {{true, kGet}, {false, kOk}, {true, "GET /"}}, false},
        {"two answered on one connection", {{true, kGet}, {false, kOk}, {true, kPost}, {false, kOk}}, true},
        {"two sent ahead, one answered", {{true, kGet + kPost}, {false, kOk}}, false},
        {"two sent ahead, both answered", {{true, kGet + kPost}, {false, kOk + kOk}}, true},
        {"stream in progress", {{true, kPost}, {false, chunkedStart}}, false},
        {"stream ended",
         {{true, kPost}, {false, chunkedStart + "1c\r\n{\"response\":\"\",\"done\":true}\n\r\n0\r\n\r\n"}},
         true},
        {"stream ended with trailers", {{true, kPost}, {false, chunkedStart + "0\r\nX-T: 1\r\n\r\n"}}, true},
        {"interim answer only", {{true, kPost}, {false, "HTTP/1.1 100 Continue\r\n\r\n"}}, false},
        {"interim then final answer", {{true, kPost}, {false, "HTTP/1.1 100 Continue\r\n\r\n" + kOk}}, true},
        {"answer to HEAD has no body",
         {{true, "HEAD / HTTP/1.1\r\n\r\n"}, {false, "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n"}},
         true},
        {"204 has no body", {{true, kGet}, {false, "HTTP/1.1 204 No Content\r\n\r\n"}}, true},
        {"answer that ends with the connection", {{true, kGet}, {false, "HTTP/1.1 200 OK\r\n\r\nabc"}}, false},
        {"switch to another protocol",
         {{true, kGet}, {false, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n"}},
         false},
        {"an answer nobody asked for", {{true, kGet}, {false, kOk + kOk}}, false},
        {"not HTTP at all", {{true, "hello\n\n"}, {false, "hello\n\n"}}, false},
        {"chunked request body",
         {{true, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, {false, kOk}},
         true},
        {"two different lengths",
         {{true, "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"}, {false, kOk}},
         false},
        // Transfer-Encoding decides the length: the chunks are read, not the 0.
        {"both length headers, chunked body",
         {{true, "POST / HTTP/1.1\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
          {false, kOk}},
         true},
        {"both length headers, chunked answer",
         {{true, kGet},
          {false, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\n{}\r\n0\r\n\r\n"}},
         true},
    };
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            const HttpExchangeWatch w = run(c.steps, split);
            // For each case, the whole-piece run and the byte-by-byte run must give the same
            // atRest value.
            EXPECT_EQ(w.atRest(), c.rest) << c.name << (split ? " (byte by byte)" : "");
        }
    }
}

// Once an answer is taken to end with the connection, the later request and the two answers after
// it do not bring the watch back to rest. firstHeadComplete still holds, because the first client
// head was whole.
TEST(HttpExchangeWatch, AWatchThatLostTheThreadNeverComesBackToRest) {
    HttpExchangeWatch w;
    w.clientBytes(kGet);
    w.serverBytes("HTTP/1.1 200 OK\r\n\r\n");  // ends with the connection
    w.clientBytes(kGet);
    w.serverBytes(kOk + kOk);
    EXPECT_TRUE(w.firstHeadComplete());
    EXPECT_FALSE(w.atRest());
}

// Before any byte arrives, the first head is already owed, with headsBegun at 0. Any client byte
// after a whole answer, even a CR or a NUL, begins the next head and raises the count.
// requestAwaitsAnswer stays true while an earlier whole request is unanswered, even as a later one
// arrives: kGet + kGet + "G" leaves three heads begun and one request waiting.
TEST(HttpExchangeWatch, TellsWhatTheClientStillOwesAndWhetherAnAnswerIsUnderWay) {
    const std::string chunkedStart =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool incoming;  // a request is coming in
        bool head;      // ... and its head is not whole
        int heads;      // heads begun
        bool answering; // an answer is under way
        bool awaited;   // a whole request has had no answer yet
    } cases[] = {
        {"nothing yet: the first head is owed", {}, true, true, 0, false, false},
        {"only empty lines: the first head has begun", {{true, "\r\n\r\n"}}, true, true, 1, false, false},
        {"first byte of the first head", {{true, "G"}}, true, true, 1, false, false},
        {"whole GET, waiting", {{true, kGet}}, false, false, 1, false, true},
        {"head whole, body coming", {{true, kPost.substr(0, kPost.size() - 5)}}, true, false, 1, false, false},
        {"whole POST", {{true, kPost}}, false, false, 1, false, true},
        {"chunked body coming", {{true, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab"}}, true, false, 1,
         false, false},
        {"answer head arrived", {{true, kGet}, {false, kOk.substr(0, kOk.size() - 2)}}, false, false, 1, true, false},
        {"an interim answer only", {{true, kPost}, {false, "HTTP/1.1 100 Continue\r\n\r\n"}}, false, false, 1, false,
         true},
        {"stream under way", {{true, kPost}, {false, chunkedStart}}, false, false, 1, true, false},
        {"answered", {{true, kGet}, {false, kOk}}, false, false, 1, false, false},
        // Whatever the byte, it begins the next head: a server passes empty
        // lines over, but a client sending nothing else owes that head.
        {"answered, then an empty line", {{true, kGet}, {false, kOk}, {true, "\r\n"}}, true, true, 2, false, false},
        {"answered, then CRs alone", {{true, kGet}, {false, kOk}, {true, "\r\r\r\r"}}, true, true, 2, false, false},
        {"answered, then a NUL", {{true, kGet}, {false, kOk}, {true, std::string(1, '\0')}}, true, true, 2, false,
         false},
        {"answered, empty lines, then a whole request",
         {{true, kGet}, {false, kOk}, {true, "\r\n\r\n" + kGet}}, false, false, 2, false, true},
        {"second head begun", {{true, kGet}, {false, kOk}, {true, "P"}}, true, true, 2, false, false},
        {"second head and the start of a third in one piece", {{true, kGet + kGet + "G"}}, true, true, 3, false, true},
        {"a whole GET, then the body of a POST coming", {{true, kGet + kPost.substr(0, kPost.size() - 5)}}, true, false,
         2, false, true},
        {"the first answered, the second's body coming",
         {{true, kGet + kPost.substr(0, kPost.size() - 5)}, {false, kOk}}, true, false, 2, false, false},
        {"answer that ends with the connection", {{true, kGet}, {false, "HTTP/1.1 200 OK\r\n\r\nab"}}, false, false, 1,
         true, false},
        {"client bytes that can't be followed", {{true, "CONNECT h:1 HTTP/1.1\r\n\r\nxyz"}}, false, false, 1, false,
         false},
        // The server waits for the chunks, so the client owes them.
        {"Content-Length 0 then chunked, no body",
         {{true, "POST / HTTP/1.1\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n"}}, true, false, 1, false,
         false},
        {"chunked then Content-Length 0, no body",
         {{true, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n"}}, true, false, 1, false,
         false},
    };
    // A CONNECT request leaves every flag false except headsBegun, since the watch stops following
    // the client from that request on.
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            const HttpExchangeWatch w = run(c.steps, split);
            const std::string name = std::string(c.name) + (split ? " (byte by byte)" : "");
            EXPECT_EQ(w.requestIncoming(), c.incoming) << name;
            EXPECT_EQ(w.headIncoming(), c.head) << name;
            // headsBegun returns std::uint64_t, so the case's int is cast to make the comparison
            // unsigned on both sides.
            EXPECT_EQ(w.headsBegun(), static_cast<std::uint64_t>(c.heads)) << name;
            EXPECT_EQ(w.answerUnderWay(), c.answering) << name;
            EXPECT_EQ(w.requestAwaitsAnswer(), c.awaited) << name;
        }
    }
}

// Which requests the watch can follow. Where it cannot, it no longer says a
// request is owed, so the relay must judge such a connection some other way.
TEST(HttpExchangeWatch, SaysWhetherTheClientsRequestsCanBeFollowed) {
    // Chunked decides a request's length, so a Content-Length beside it is not read; even "abc"
    // there leaves the request followed. Without chunked, an unreadable or conflicting length
    // stops the following. So do a folded header line, another coding, a bad chunk size, CONNECT,
    // or bytes after a 101 switch.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool followed;
    } cases[] = {
        {"nothing yet", {}, true},
        {"a plain GET", {{true, kGet}}, true},
        {"a POST with its body", {{true, kPost}}, true},
        {"both length headers (read as chunked)",
         {{true, "POST / HTTP/1.1\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n"}}, true},
        {"chunked with a Content-Length it cannot read",
         {{true, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: abc\r\n\r\n"}}, true},
        {"an answer that ends with the connection", {{true, "GET / HTTP/1.0\r\n\r\n"}, {false, "HTTP/1.0 200 OK\r\n\r\nab"}},
         true},
        {"CONNECT", {{true, "CONNECT example:443 HTTP/1.1\r\nHost: example:443\r\n\r\n"}}, false},
        {"a folded header line", {{true, "GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n"}}, false},
        {"a coding other than chunked", {{true, "GET / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n"}}, false},
        {"a Content-Length it cannot read", {{true, "POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n"}}, false},
        {"two different lengths", {{true, "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"}}, false},
        {"a bad chunk size", {{true, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}}, false},
        {"a switch to another protocol",
         {{true, "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"},
          {false, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n"},
          {true, "\x81\x05hello"}},
         false},
    };
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            const HttpExchangeWatch w = run(c.steps, split);
            const std::string name = std::string(c.name) + (split ? " (byte by byte)" : "");
            EXPECT_EQ(w.requestsFollowed(), c.followed) << name;
            // Once the client side is given up, the client-side queries read false and the
            // exchange is never at rest.
            if (!c.followed) {
                EXPECT_FALSE(w.requestIncoming()) << name;
                EXPECT_FALSE(w.headIncoming()) << name;
                EXPECT_FALSE(w.atRest()) << name;
            }
        }
    }
}

// A request is followed only where the model server's HTTP stack frames it
// the same way: where servers may differ, the watch gives the client's side
// up rather than wait for an answer the server will never send, or take a
// body for the next request.
TEST(HttpExchangeWatch, FollowsARequestOnlyWhereEveryServerFramesItTheSameWay) {
    // post10 stops before the blank line, so each case adds its own length headers. Keep-alive
    // keeps an HTTP/1.0 connection open, so a misread body could be taken for the next request.
    const std::string post10 = "POST /api/generate HTTP/1.0\r\nHost: y\r\nConnection: keep-alive\r\n";
    // chunkedPost ends with its blank line, and each case appends the chunk lines. "3;" plus 4,092
    // 'e' is a line of 4,094 bytes, or 4,096 with CR LF: the largest one followed. With 4,093 'e'
    // it comes to 4,097 and is not followed. Sixteen digits padded with 4,078 spaces also land on
    // exactly 4,096.
    const std::string chunkedPost = "POST /api/chat HTTP/1.1\r\nHost: y\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Content-Length values agree after trimming, so "5" and " 5 " match while "5" and "05" do
    // not. Chunked is matched in any case of letters. The version needs exactly one digit after
    // the dot, so 1.9 passes while 1.10 and 2.0 fail.
    struct Case {
        const char* name;
        std::string request;
        bool followed;
    } cases[] = {
        // Transfer-Encoding on HTTP/1.0: one server reads chunks, another
        // ignores the coding and reads Content-Length, or no body at all.
        {"HTTP/1.0, chunked, a body that reads as a second request",
         post10 + "Transfer-Encoding: chunked\r\n\r\n0 /api/tags HTTP/1.1\r\nHost: y\r\n\r\n", false},
        {"HTTP/1.0, a length and chunked", post10 + "Content-Length: 100000\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         false},
        {"HTTP/1.0 with a length", post10 + "Content-Length: 2\r\n\r\n{}", true},
        {"HTTP/1.0 without a body", "GET /api/tags HTTP/1.0\r\n\r\n", true},
        // Chunk-size lines: hex digits, an optional extension right after
        // them, CR LF; nothing else. The model server's stack cuts the line
        // at ';' and reads hex digits only, and refuses a bare LF.
        {"a last chunk with a request line after its size", chunkedPost + "0 /api/tags HTTP/1.1\r\nHost: y\r\n\r\n",
         false},
        {"a size with 0x", chunkedPost + "0x3\r\nabc\r\n0\r\n\r\n", false},
        // Chunk-size lines exactly as the model server reads them: CR LF at
        // the end and no other CR, 4,096 bytes at most with the CR LF,
        // trailing spaces and tabs trimmed, cut at the first ';', then 1 to
        // 16 hex digits.
        {"a size after white space", chunkedPost + " 3\r\nabc\r\n0\r\n\r\n", false},
        {"a size with a word after it", chunkedPost + "3 x\r\nabc\r\n0\r\n\r\n", false},
        {"a size with an extension", chunkedPost + "3;name=value\r\nabc\r\n0\r\n\r\n", true},
        {"a size, a space and an extension", chunkedPost + "3 ;x\r\nabc\r\n0\r\n\r\n", false},
        {"a size, white space and an extension", chunkedPost + "3 \t;x\r\nabc\r\n0\r\n\r\n", false},
        {"a size and a trailing space", chunkedPost + "2 \r\n{}\r\n0\r\n\r\n", true},
        {"a size and trailing white space", chunkedPost + "3\t \r\nabc\r\n0\r\n\r\n", true},
        {"a last chunk with trailing white space", chunkedPost + "3\r\nabc\r\n0 \t \r\n\r\n", true},
        {"an extension, then trailing tabs", chunkedPost + "3;x\t\t\r\nabc\r\n0\r\n\r\n", true},
        {"an extension with a space inside, then trailing tabs", chunkedPost + "3;a b\t\r\nabc\r\n0\r\n\r\n", true},
        {"a size, trailing spaces and a CR", chunkedPost + "3 \r\r\nabc\r\n0\r\n\r\n", false},
        {"a CR inside an extension", chunkedPost + "3;a\rb\r\nabc\r\n0\r\n\r\n", false},
        {"a size and an empty extension", chunkedPost + "3;\r\nabc\r\n0\r\n\r\n", true},
        {"a last chunk with an extension", chunkedPost + "3\r\nabc\r\n0;last\r\n\r\n", true},
        {"a size of 16 hex digits", chunkedPost + "0000000000000003\r\nabc\r\n0\r\n\r\n", true},
        {"a size of 17 hex digits", chunkedPost + "00000000000000003\r\nabc\r\n0\r\n\r\n", false},
        {"a size of 16 digits and spaces up to 4,096 bytes with the CR LF",
         chunkedPost + "0000000000000003" + std::string(4094 - 16, ' ') + "\r\nabc\r\n0\r\n\r\n", true},
        {"a chunk-size line of 4,094 bytes and its CR LF", chunkedPost + "3;" + std::string(4092, 'e') + "\r\nabc\r\n0\r\n\r\n",
         true},
        {"a chunk-size line of 4,095 bytes and its CR LF", chunkedPost + "3;" + std::string(4093, 'e') + "\r\nabc\r\n0\r\n\r\n",
         false},
        {"a chunk-size line of 4 KiB", chunkedPost + "3;" + std::string(4100, 'e') + "\r\nabc\r\n0\r\n\r\n", false},
        {"a size followed by 300 spaces", chunkedPost + "3" + std::string(300, ' ') + "\r\nabc\r\n0\r\n\r\n", true},
        {"a size, 300 spaces and a word", chunkedPost + "3" + std::string(300, ' ') + "x\r\nabc\r\n0\r\n\r\n", false},
        {"chunk data ended by LF alone", chunkedPost + "3\r\nabc\n0\r\n\r\n", false},
        {"a trailer ended by LF alone", chunkedPost + "3\r\nabc\r\n0\r\n\n", false},
        {"a trailer field ended by LF alone", chunkedPost + "3\r\nabc\r\n0\r\nX-T: 1\n\r\n", false},
        {"a trailer field", chunkedPost + "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", true},
        {"a chunk-size line ended by LF alone", chunkedPost + "3\nabc\r\n0\r\n\r\n", false},
        {"a last chunk-size line ended by LF alone", chunkedPost + "3\r\nabc\r\n0\n\r\n", false},
        // Transfer-Encoding: one field that says chunked, and nothing else.
        {"chunked twice in one field", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", false},
        {"another coding before chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", false},
        {"two Transfer-Encoding fields",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false},
        {"Chunked in capitals", "POST / HTTP/1.1\r\nTransfer-Encoding: CHUNKED\r\n\r\n0\r\n\r\n", true},
        // Content-Length fields agree to the letter.
        {"5 and 05", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 05\r\n\r\nhello", false},
        {"5 twice", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length:  5 \r\n\r\nhello", true},
        // The request line: method SP target SP HTTP/1.x.
        {"any token for a method, 0 too", "0 /api/tags HTTP/1.1\r\nHost: y\r\n\r\n", true},
        {"a method that is no token", "G@T / HTTP/1.1\r\n\r\n", false},
        {"two spaces before the target", "GET  / HTTP/1.1\r\n\r\n", false},
        {"a space in the target", "GET /a b HTTP/1.1\r\n\r\n", false},
        {"a tab for a space", "GET\t/ HTTP/1.1\r\n\r\n", false},
        {"no version", "GET /\r\n\r\n", false},
        {"a version in small letters", "GET / http/1.1\r\n\r\n", false},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", false},
        {"HTTP/1.10", "GET / HTTP/1.10\r\n\r\n", false},
        {"white space after the version", "GET / HTTP/1.1 \r\n\r\n", false},
        {"a CR inside the request line", "GET /\r HTTP/1.1\r\n\r\n", false},
        {"a CR before the line's CR LF", "GET / HTTP/1.1\r\r\n\r\n", false},
        {"HTTP/1.9", "GET / HTTP/1.9\r\n\r\n", true},
        {"a target of 2 KB", "GET /" + std::string(2000, 'a') + " HTTP/1.1\r\nHost: y\r\n\r\n", true},
        {"LF line ends", "POST / HTTP/1.1\nContent-Length: 2\n\n{}", true},
    };
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            // Each request is sent alone, with no answer, so a followed request can be checked for
            // waiting on its answer.
            const HttpExchangeWatch w = run({{true, c.request}}, split);
            const std::string name = std::string(c.name) + (split ? " (byte by byte)" : "");
            EXPECT_EQ(w.requestsFollowed(), c.followed) << name;
            // A request followed is whole, and waits for its answer.
            if (c.followed) EXPECT_TRUE(w.requestAwaitsAnswer() && !w.requestIncoming()) << name;
        }
    }
}

// Which answers the watch can follow. Where it cannot, it no longer says
// whether an answer is owed or under way, and the exchange is never at rest
// again, however well-formed what comes after.
TEST(HttpExchangeWatch, SaysWhetherTheServersAnswersCanBeFollowed) {
    struct Case {
        const char* name;
        std::string answer;
        bool followed;
        bool answering;  // an answer is under way after it
    } cases[] = {
        {"an answer", kOk, true, false},
        {"an answer that ends with the connection", "HTTP/1.0 200 OK\r\n\r\nline 1\n", true, true},
        {"an answer in a coding other than chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxyz", true,
         true},
        {"half an answer", kOk.substr(0, 20), true, true},
        // Answers are read leniently: white space before an extension, and a
        // bare LF.
        {"a stream with lenient chunk-size lines",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3 ;x\nabc\r\n0\n\r\n", true, false},
        {"a folded header line", "HTTP/1.1 200 OK\r\nX-A: a\r\n b\r\nContent-Length: 2\r\n\r\n{}", false, false},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", false,
         false},
        {"two answers to one request", kOk + kOk, false, false},
        {"a status line it cannot read", "HTTP/1.1 2OO OK\r\nContent-Length: 2\r\n\r\n{}", false, false},
        {"a chunk size it cannot read", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false},
        {"a switch to another protocol", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", false, false},
    };
    // Each answer comes after one kGet, so kOk + kOk answers a single request twice.
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            HttpExchangeWatch w = run({{true, kGet}, {false, c.answer}}, split);
            const std::string name = std::string(c.name) + (split ? " (byte by byte)" : "");
            EXPECT_EQ(w.answersFollowed(), c.followed) << name;
            EXPECT_EQ(w.answerUnderWay(), c.answering) << name;
            // Rest needs a followed server side with no answer under way. Here that means kOk and
            // the lenient stream.
            EXPECT_EQ(w.atRest(), c.followed && !c.answering) << name;
            // The followed cases end here; the others go on to show that losing the server side is
            // permanent.
            if (c.followed) continue;
            // Another request, answered as it should be, does not bring the
            // watch back.
            w.clientBytes(kGet);
            // kOk is a well-formed answer to this second kGet, yet rest and following both stay
            // lost.
            w.serverBytes(kOk);
            EXPECT_FALSE(w.atRest()) << name << ", answered again";
            EXPECT_FALSE(w.answersFollowed()) << name << ", answered again";
        }
    }
}

// Once the server has ended its side, an answer that ends with the
// connection is whole, nothing the client asked for is waited for any more,
// and the exchange is over rather than at rest.
TEST(HttpExchangeWatch, TheServersEndCompletesAnAnswerThatEndsWithItAndEndsEveryWait) {
    // Connection: close comes first, so the kGet sent behind it is still awaiting an answer when
    // the server ends.
    const std::string closeGet = "GET /api/tags HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // The two flags are the expected answerUnderWay and requestAwaitsAnswer just before
    // serverEnded; afterwards both must read false in every case.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool answeringBefore;
        bool awaitedBefore;
    } cases[] = {
        {"an answer that ends with the connection",
         {{true, "GET /api/tags HTTP/1.0\r\n\r\n"}, {false, "HTTP/1.0 200 OK\r\n\r\nline 1\n"}}, true, false},
        {"a 400 without a length, a second request behind the first",
         {{true, "GET /x HTTP/1.1\r\n\r\n" + kGet},
          {false, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n400 Bad Request"}},
         true, true},
        {"a request closed instead of answered", {{true, kGet}}, false, true},
        {"answered with Connection: close, a second request behind it", {{true, closeGet + kGet}, {false, kOk}}, false,
         true},
        {"half an answer head", {{true, kGet}, {false, kOk.substr(0, 20)}}, true, true},
    };
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            HttpExchangeWatch w = run(c.steps, split);
            const std::string name = std::string(c.name) + (split ? " (byte by byte)" : "");
            EXPECT_EQ(w.answerUnderWay(), c.answeringBefore) << name;
            EXPECT_EQ(w.requestAwaitsAnswer(), c.awaitedBefore) << name;
            // Called in each state above, including partway through an answer head, and it must
            // never mark the answers as unfollowed.
            w.serverEnded();
            EXPECT_FALSE(w.answerUnderWay()) << name;
            EXPECT_FALSE(w.requestAwaitsAnswer()) << name;
            EXPECT_FALSE(w.atRest()) << name;
            EXPECT_TRUE(w.answersFollowed()) << name;
            // What the server seems to send after its end is not looked at.
            w.serverBytes(kOk + kOk);
            EXPECT_TRUE(w.answersFollowed()) << name;
            EXPECT_FALSE(w.answerUnderWay()) << name;
        }
    }
}
