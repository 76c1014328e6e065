#pragma once
// Follows the HTTP/1.x messages a relay passes between a client and a server,
// without holding or changing a byte, to answer what the relay's defences ask:
//
// - has the client's first request head arrived whole (a request line, then
//   header lines, up to the blank line: CR LF CR LF, or LF LF)? Empty lines
//   before the request line are passed over, as servers do, but any byte the
//   client sends after its answers begins its next head, whatever the byte.
// - is the exchange at rest: every request the client sent has been answered
//   in full, and nothing is half-way in either direction?
// - is a request coming in (a head or a body half-way, or the first head not
//   yet begun), and is it a head? How many heads has the client begun?
// - is an answer half-way?
//
// Only the framing is read: request and status lines, Content-Length,
// Transfer-Encoding: chunked, and the answers that carry no body (to HEAD,
// 1xx, 204, 304). A request is followed only where its framing leaves no
// room for a server to read it otherwise, the model server's HTTP stack
// included: a request line "method SP target SP HTTP/1.x", a method that is
// a token; one Transfer-Encoding field, "chunked", and only on HTTP/1.1 and
// later (where it overrides Content-Length); Content-Length fields that are
// digits and agree to the letter; chunk-size lines exactly as the model
// server reads them (see chunkSize()); CR LF after each chunk's data and
// after every line of the trailer. Answers are read as RFC 9112 reads them.
// Where the traffic is something it cannot follow (a protocol switch,
// framing it cannot read or that a server may read another way, an answer
// nobody asked for) it stops judging that direction for good (after a
// protocol switch, both): such an exchange is never at rest. An answer that
// ends only with the connection is followed to that end, and is whole once
// the relay says the server has ended.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vigil {

class HttpExchangeWatch {
public:
    void clientBytes(std::string_view bytes);
    void serverBytes(std::string_view bytes);
    // The server has ended its side (an end of stream or a reset): an answer
    // that ends with the connection is whole, and no request still unanswered
    // gets its answer any more. Its bytes after this are not looked at.
    void serverEnded();

    bool firstHeadComplete() const { return m_firstHeadComplete; }
    // Every request has been answered, nothing is half-way, and the server
    // has not ended (an exchange it ended is over, not at rest).
    bool atRest() const;
    // The client owes the rest of a request: the first head (from the start,
    // before any byte of it), or the head or body of a later one once its
    // first byte came. False where the client's bytes can't be followed.
    bool requestIncoming() const;
    // That rest includes a head (its blank line has not come yet).
    bool headIncoming() const;
    // Request heads the client has begun (their first byte came).
    std::uint64_t headsBegun() const { return m_headsBegun; }
    // An answer the watch follows has begun and not ended (one that ends
    // with the connection: until the server ends). False where the answers
    // can't be followed: whether one is coming can't be told.
    bool answerUnderWay() const;
    // A request the client sent whole (its body included) has had no answer
    // yet: it waits for one, however many later requests have begun since.
    // False once the server has ended.
    bool requestAwaitsAnswer() const;
    // The client's bytes up to the end of the last request it sent whole
    // (its body included): 0 before the first.
    std::uint64_t wholeUpTo() const { return m_wholeUpTo; }
    // The client's bytes are still followed as HTTP requests. Once they are
    // not (CONNECT, a folded header line, a coding other than chunked, a
    // Content-Length it cannot read, a protocol switch), the watch can no
    // longer tell whether a request is owed or whole.
    bool requestsFollowed() const { return m_client.state != Reader::Lost; }
    // The server's bytes are still followed as answers. Once they are not (a
    // folded header line, two lengths that differ, a chunk it cannot read,
    // an answer nobody asked for, a protocol switch), the watch can no longer
    // tell whether an answer is under way or owed.
    bool answersFollowed() const { return m_server.state != Reader::Lost; }

private:
    // One direction's message framing.
    struct Reader {
        // UntilClose: an answer whose body ends only with the connection.
        enum State { Between, Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, UntilClose, Lost };
        State state = Between;
        std::string line;          // the current line, its first kLineKept bytes
        std::size_t lineLength = 0;
        char lastChar = 0;         // the line's last byte so far
        bool bareLf = false;       // the line just done ended with LF alone
        // The client's request line so far: its spaces and CRs, whether it
        // holds another byte no request line may (a control), and its last
        // bytes.
        std::size_t spaces = 0;
        std::size_t crs = 0;
        // A request's chunk-size line: its length up to the last byte that
        // is not a space, a tab or a CR (its CRs are counted in `crs`).
        std::size_t contentEnd = 0;
        bool badByte = false;
        std::string tail;
        bool firstLine = true;     // the next head line is the request or status line
        std::string startLine;     // that line (cut like `line`)
        // The body is chunked: a request's one Transfer-Encoding field says
        // "chunked", an answer's last coding is chunked; otherwise any
        // Transfer-Encoding is another coding.
        bool chunked = false;
        bool otherCoding = false;
        int codingFields = 0;      // Transfer-Encoding fields
        bool http10 = false;       // the request line says HTTP/1.0
        bool badRequestLine = false;
        bool hasLength = false;
        std::uint64_t length = 0;
        std::string lengthText;    // the first Content-Length, as written
        bool badLength = false;    // a Content-Length it cannot read, or two that differ
        bool unreadable = false;   // a header line this watch cannot read
        std::uint64_t left = 0;    // Body, ChunkData: bytes still to come
    };

    void feed(Reader& r, std::string_view bytes, bool fromClient);
    // A whole line of a line-based state (without its CR LF).
    void lineDone(Reader& r, bool fromClient);
    static std::optional<std::uint64_t> chunkSize(const Reader& r, bool fromClient);
    void requestLine(Reader& r);
    void headerLine(Reader& r, bool fromClient);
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
    std::uint64_t m_clientBytes = 0;  // before the bytes being fed
    std::size_t m_feedAt = 0;         // how far into those bytes a line or body ended
    std::uint64_t m_wholeUpTo = 0;
    bool m_firstHeadComplete = false;
    bool m_serverEnded = false;
};

}  // namespace vigil
