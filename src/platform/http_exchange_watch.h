#pragma once
// Follows the HTTP/1.x messages a relay passes between a client and a server,
// without holding or changing a byte, to answer what the relay's defences ask:
//
// - has the client's first request head arrived whole (a request line, then
//   header lines, up to the blank line: CR LF CR LF, or LF LF)? Empty lines
//   before the request line do not count as a head.
// - is the exchange at rest: every request the client sent has been answered
//   in full, and nothing is half-way in either direction?
// - is a request coming in (a head or a body half-way, or the first head not
//   yet begun), and is it a head? How many heads has the client begun?
// - is an answer half-way?
//
// Only the framing is read: request and status lines, Content-Length,
// Transfer-Encoding: chunked, and the answers that carry no body (to HEAD,
// 1xx, 204, 304). A message's length is read as servers read it: where both
// Transfer-Encoding and Content-Length are given, Transfer-Encoding decides.
// Where the traffic is something it cannot follow (a protocol switch, an
// answer that ends only with the connection, framing it cannot read, an
// answer nobody asked for) it stops judging that direction for good (after a
// protocol switch, both): such an exchange is never at rest.
#include <cstdint>
#include <string>
#include <string_view>

namespace vigil {

class HttpExchangeWatch {
public:
    void clientBytes(std::string_view bytes);
    void serverBytes(std::string_view bytes);

    bool firstHeadComplete() const { return m_firstHeadComplete; }
    bool atRest() const;
    // The client owes the rest of a request: the first head (from the start,
    // before any byte of it), or the head or body of a later one once its
    // first byte came. False where the client's bytes can't be followed.
    bool requestIncoming() const;
    // That rest includes a head (its blank line has not come yet).
    bool headIncoming() const;
    // Request heads the client has begun (their first byte came).
    std::uint64_t headsBegun() const { return m_headsBegun; }
    // An answer has begun and not ended (or the server's bytes can't be
    // followed, so one may still be coming).
    bool answerUnderWay() const;
    // A request the client sent whole (its body included) has had no answer
    // yet: it waits for one, however many later requests have begun since.
    bool requestAwaitsAnswer() const;
    // The client's bytes are still followed as HTTP requests. Once they are
    // not (CONNECT, a folded header line, a coding other than chunked, a
    // Content-Length it cannot read, a protocol switch), the watch can no
    // longer tell whether a request is owed or whole.
    bool requestsFollowed() const { return m_client.state != Reader::Lost; }

private:
    // One direction's message framing.
    struct Reader {
        enum State { Between, Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Lost };
        State state = Between;
        std::string line;          // the current line, its first kLineKept bytes
        std::size_t lineLength = 0;
        char lastChar = 0;         // the line's last byte so far
        bool firstLine = true;     // the next head line is the request or status line
        std::string startLine;     // that line (cut like `line`)
        bool chunked = false;      // Transfer-Encoding ends with chunked
        bool otherCoding = false;  // Transfer-Encoding ends with another coding
        bool hasLength = false;
        std::uint64_t length = 0;
        bool badLength = false;    // a Content-Length it cannot read, or two that differ
        bool unreadable = false;   // a header line this watch cannot read
        std::uint64_t left = 0;    // Body, ChunkData: bytes still to come
    };

    void feed(Reader& r, std::string_view bytes, bool fromClient);
    // A whole line of a line-based state (without its CR LF).
    void lineDone(Reader& r, bool fromClient);
    void headerLine(Reader& r);
    void requestHeadDone(Reader& r);
    void responseHeadDone(Reader& r);
    // A message has ended; `answer` when it was a final answer to a request.
    void messageDone(Reader& r, bool answer);

    Reader m_client;
    Reader m_server;
    // One letter per request whose answer has not yet come in full:
    // 'H' for HEAD, 'O' for any other method.
    std::string m_unanswered;
    std::uint64_t m_answered = 0;
    std::uint64_t m_headsBegun = 0;
    bool m_firstHeadComplete = false;
};

}  // namespace vigil
