#include "platform/http_exchange_watch.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vigil {

namespace {

// Enough of a line for a method, a status line or a header's name and a
// length; the rest of a longer line is counted, not kept.
constexpr std::size_t kLineKept = 256;
// Requests sent ahead of their answers that are followed; beyond this the
// exchange is no longer judged.
constexpr std::size_t kMaxUnanswered = 64;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A byte of a token (a method, a header's name).
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The longest chunk-size line a server reads, its line end included (the
// model server's stack reads the line into a 4,096-byte buffer).
constexpr std::size_t kChunkLineMax = 4096;
// The request line's last bytes kept: " HTTP/1.1" and a little more.
constexpr std::size_t kTailKept = 12;

bool equalsLower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

void HttpExchangeWatch::clientBytes(std::string_view bytes) {
    feed(m_client, bytes, true);
    m_clientBytes += bytes.size();
}

void HttpExchangeWatch::serverBytes(std::string_view bytes) {
    if (!m_serverEnded) feed(m_server, bytes, false);
}

void HttpExchangeWatch::serverEnded() {
    if (m_serverEnded) return;
    m_serverEnded = true;
    // An answer that ends with the connection has ended with it; one cut off
    // half-way will not go on.
    if (m_server.state == Reader::UntilClose)
        messageDone(m_server, true);
    else if (m_server.state != Reader::Lost && m_server.state != Reader::Between)
        messageDone(m_server, false);
    m_unanswered.clear();
}

bool HttpExchangeWatch::atRest() const {
    return m_firstHeadComplete && m_answered > 0 && m_unanswered.empty() && m_client.state == Reader::Between &&
           m_server.state == Reader::Between && !m_serverEnded;
}

bool HttpExchangeWatch::requestIncoming() const {
    switch (m_client.state) {
    case Reader::Between: return !m_firstHeadComplete;
    case Reader::Lost: return false;
    default: return true;
    }
}

bool HttpExchangeWatch::headIncoming() const {
    return m_client.state == Reader::Head || (m_client.state == Reader::Between && !m_firstHeadComplete);
}

// An answer that ends with the connection is under way until then.
bool HttpExchangeWatch::answerUnderWay() const {
    return m_server.state != Reader::Between && m_server.state != Reader::Lost;
}

bool HttpExchangeWatch::requestAwaitsAnswer() const {
    if (m_serverEnded) return false;
    // The request whose body is still coming is the last one listed.
    const bool inBody = m_client.state != Reader::Between && m_client.state != Reader::Head &&
                        m_client.state != Reader::Lost;
    return m_unanswered.size() > (inBody ? 1u : 0u);
}

void HttpExchangeWatch::feed(Reader& r, std::string_view bytes, bool fromClient) {
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        switch (r.state) {
        case Reader::Lost:
        case Reader::UntilClose:
            return;
        case Reader::Body:
        case Reader::ChunkData: {
            const std::uint64_t take = std::min<std::uint64_t>(r.left, n - i);
            i += static_cast<std::size_t>(take);
            r.left -= take;
            if (r.left == 0) {
                m_feedAt = i;
                if (r.state == Reader::Body)
                    messageDone(r, !fromClient);
                else
                    r.state = Reader::ChunkDataEnd;
            }
            break;
        }
        case Reader::Between:
            // Any byte from the client begins its next head, an empty line
            // before the request line too: a server passes those over, but a
            // client sending nothing else must still owe a head. The
            // server's empty lines between answers are passed over.
            if (!fromClient && (p[i] == '\r' || p[i] == '\n')) {
                ++i;
                break;
            }
            r.state = Reader::Head;
            if (fromClient) ++m_headsBegun;
            break;
        default: {  // the line-based states
            const auto* nl = static_cast<const char*>(std::memchr(p + i, '\n', n - i));
            const std::size_t end = nl ? static_cast<std::size_t>(nl - p) : n;
            if (end > i) {
                if (r.line.size() < kLineKept)
                    r.line.append(p + i, std::min(end - i, kLineKept - r.line.size()));
                r.lineLength += end - i;
                r.lastChar = p[end - 1];
                if (fromClient && r.state == Reader::ChunkSize) {
                    for (std::size_t k = i; k < end; ++k) {
                        const char c = p[k];
                        if (c == '\r')
                            ++r.crs;
                        if (c != ' ' && c != '\t' && c != '\r') r.contentEnd = r.lineLength - (end - i) + (k - i) + 1;
                    }
                }
                if (fromClient && r.state == Reader::Head && r.firstLine) {
                    for (std::size_t k = i; k < end; ++k) {
                        const auto c = static_cast<unsigned char>(p[k]);
                        if (c == ' ')
                            ++r.spaces;
                        else if (c == '\r')
                            ++r.crs;
                        else if (c < 0x21 || c == 0x7f)
                            r.badByte = true;
                    }
                    const std::size_t take = std::min(end - i, kTailKept);
                    r.tail.append(p + end - take, take);
                    if (r.tail.size() > kTailKept) r.tail.erase(0, r.tail.size() - kTailKept);
                }
            }
            i = end;
            if (!nl) break;
            ++i;
            r.bareLf = !(r.lineLength > 0 && r.lastChar == '\r');
            if (!r.bareLf) {
                --r.lineLength;
                if (r.line.size() > r.lineLength) r.line.resize(r.lineLength);
                if (!r.tail.empty()) r.tail.pop_back();
                if (r.crs > 0) --r.crs;
            }
            m_feedAt = i;
            lineDone(r, fromClient);
            r.line.clear();
            r.lineLength = 0;
            r.lastChar = 0;
            r.spaces = 0;
            r.crs = 0;
            r.contentEnd = 0;
            r.badByte = false;
            r.tail.clear();
            break;
        }
        }
    }
}

// The size a chunk-size line gives, or nothing when the line is anything else.
// A request's line is read exactly as the model server's HTTP stack reads it:
// CR LF at its end and no other CR, 4,096 bytes at most with its CR LF,
// trailing spaces and tabs trimmed, cut at the first ';', and then 1 to 16 hex
// digits (so "2 " is taken, "3 ;x" and a bare LF are not). An answer's line is
// read as RFC 9112 allows: white space before the extension, a bare LF.
std::optional<std::uint64_t> HttpExchangeWatch::chunkSize(const Reader& r, bool fromClient) {
    std::string_view line(r.line);
    std::size_t digitsMax = 15;
    if (fromClient) {
        if (r.bareLf || r.crs > 0 || r.lineLength + 2 > kChunkLineMax) return std::nullopt;
        // Trimmed, then cut at the first ';'; a cut beyond what is kept
        // leaves more than 16 digits.
        const std::size_t trimmedEnd = std::min(r.contentEnd, r.lineLength);
        const std::size_t semi = line.find(';');
        const std::size_t cut = std::min(semi == std::string_view::npos ? trimmedEnd : semi, trimmedEnd);
        if (cut > line.size()) return std::nullopt;
        line = line.substr(0, cut);
        digitsMax = 16;
    } else {
        if (r.lineLength + (r.bareLf ? 1 : 2) >= kChunkLineMax) return std::nullopt;
        const std::size_t semi = line.find(';');
        if (semi == std::string_view::npos && r.lineLength > r.line.size()) return std::nullopt;  // cut off
        line = line.substr(0, semi);
        while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    }
    if (line.empty() || line.size() > digitsMax) return std::nullopt;
    std::uint64_t size = 0;
    for (char c : line) {
        const int v = hexValue(c);
        if (v < 0) return std::nullopt;
        size = size * 16 + static_cast<std::uint64_t>(v);
    }
    return size;
}

void HttpExchangeWatch::lineDone(Reader& r, bool fromClient) {
    switch (r.state) {
    case Reader::Head:
        if (r.lineLength == 0 && r.firstLine && fromClient) {
            // An empty line before the request line: passed over, though the
            // head it comes before has begun.
        } else if (r.lineLength == 0) {
            if (fromClient)
                requestHeadDone(r);
            else
                responseHeadDone(r);
        } else if (r.firstLine) {
            r.startLine = r.line;
            r.firstLine = false;
            if (fromClient) requestLine(r);
        } else {
            headerLine(r, fromClient);
        }
        return;
    case Reader::ChunkSize: {
        const auto size = chunkSize(r, fromClient);
        if (!size) {
            r.state = Reader::Lost;
        } else if (*size == 0) {
            r.state = Reader::Trailer;
        } else {
            r.state = Reader::ChunkData;
            r.left = *size;
        }
        return;
    }
    case Reader::ChunkDataEnd:
        // A request's chunk data ends with CR LF exactly: a server may not
        // take a bare LF for it.
        r.state = r.lineLength == 0 && !(fromClient && r.bareLf) ? Reader::ChunkSize : Reader::Lost;
        return;
    case Reader::Trailer:
        // A request's trailer lines, and the blank line that ends them, end
        // with CR LF: a server may wait for that CR LF CR LF.
        if (fromClient && r.bareLf)
            r.state = Reader::Lost;
        else if (r.lineLength == 0)
            messageDone(r, !fromClient);
        return;
    default:
        return;
    }
}

// "method SP target SP HTTP/1.x", a token for the method, a target without
// spaces or controls, nothing more.
void HttpExchangeWatch::requestLine(Reader& r) {
    const std::string_view line(r.line);
    const std::string_view tail(r.tail);
    const std::size_t method = line.find(' ');
    bool ok = !r.badByte && r.crs == 0 && r.spaces == 2 && method != std::string_view::npos && method > 0 &&
              tail.size() >= 9 && tail.substr(tail.size() - 9, 8) == " HTTP/1." && tail.back() >= '0' &&
              tail.back() <= '9' && r.lineLength >= method + 1 + 1 + 9;
    if (ok) ok = std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(method), isTokenChar);
    r.badRequestLine = !ok;
    r.http10 = ok && tail.back() == '0';
}

void HttpExchangeWatch::headerLine(Reader& r, bool fromClient) {
    const std::string_view line(r.line);
    if (!line.empty() && isSpace(line.front())) {
        r.unreadable = true;  // a folded line continues an earlier header
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        r.unreadable = true;
        return;
    }
    const std::string_view rawName = line.substr(0, colon);
    const std::string_view name = trimmed(rawName);
    const bool isLength = equalsLower(name, "content-length");
    const bool isCoding = equalsLower(name, "transfer-encoding");
    if (!isLength && !isCoding) return;
    if (name.size() != rawName.size() || r.lineLength > r.line.size()) {
        r.unreadable = true;  // white space around the name, or a value cut off
        return;
    }
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (isLength) {
        if (value.empty() || value.size() > 18 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            r.badLength = true;
            return;
        }
        // Two lengths must agree as written ("5" and "05" do not, to every
        // server).
        if (r.hasLength && r.lengthText != value) r.badLength = true;
        if (r.hasLength) return;
        r.hasLength = true;
        r.lengthText = value;
        r.length = 0;
        for (char c : value) r.length = r.length * 10 + static_cast<std::uint64_t>(c - '0');
        return;
    }
    ++r.codingFields;
    if (fromClient) {
        // A request is chunked by one field that says "chunked" and nothing
        // else; servers differ over any other coding, list or repeat.
        r.chunked = r.codingFields == 1 && equalsLower(value, "chunked");
        r.otherCoding = !r.chunked;
        return;
    }
    // In an answer the last coding decides whether the body is chunked.
    const std::size_t comma = value.rfind(',');
    const std::string_view last = trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1));
    r.chunked = equalsLower(last, "chunked");
    r.otherCoding = !r.chunked;
}

void HttpExchangeWatch::requestHeadDone(Reader& r) {
    m_firstHeadComplete = true;
    const std::string_view start(r.startLine);
    const std::string_view method = start.substr(0, start.find(' '));
    // Transfer-Encoding overrides Content-Length (a request carrying both is
    // read as chunked, as the server reads it). On HTTP/1.0 servers differ:
    // some ignore the coding, some read chunks, some refuse.
    if (r.badRequestLine || r.unreadable || r.otherCoding || (r.http10 && r.codingFields > 0) ||
        (r.badLength && !r.chunked) || method == "CONNECT" || m_unanswered.size() >= kMaxUnanswered) {
        r.state = Reader::Lost;
        return;
    }
    m_unanswered.push_back(method == "HEAD" ? 'H' : 'O');
    if (r.chunked) {
        r.state = Reader::ChunkSize;
    } else if (r.hasLength && r.length > 0) {
        r.state = Reader::Body;
        r.left = r.length;
    } else {
        messageDone(r, false);
    }
}

void HttpExchangeWatch::responseHeadDone(Reader& r) {
    // "HTTP/1.x NNN ..."
    const std::string_view start(r.startLine);
    int status = -1;
    if (start.size() >= 12 && start.substr(0, 7) == "HTTP/1." && start[8] == ' ' &&
        (start.size() == 12 || start[12] == ' ')) {
        status = 0;
        for (std::size_t k = 9; k < 12; ++k) {
            if (start[k] < '0' || start[k] > '9') {
                status = -1;
                break;
            }
            status = status * 10 + (start[k] - '0');
        }
    }
    if (status == 101) {
        // A switch to another protocol: neither side speaks HTTP from here.
        r.state = Reader::Lost;
        m_client.state = Reader::Lost;
        return;
    }
    if (status < 100 || r.unreadable || (r.badLength && !r.chunked)) {
        r.state = Reader::Lost;  // not an answer it can follow
        return;
    }
    if (status < 200) {
        messageDone(r, false);  // an interim answer: the final one is still to come
        return;
    }
    if (m_unanswered.empty()) {
        r.state = Reader::Lost;
        return;
    }
    const char method = m_unanswered.front();
    m_unanswered.erase(0, 1);
    if (method == 'H' || status == 204 || status == 304) {
        messageDone(r, true);
    } else if (r.chunked) {
        r.state = Reader::ChunkSize;
    } else if (!r.otherCoding && r.hasLength) {
        if (r.length == 0) {
            messageDone(r, true);
        } else {
            r.state = Reader::Body;
            r.left = r.length;
        }
    } else {
        r.state = Reader::UntilClose;  // the body ends only with the connection
    }
}

void HttpExchangeWatch::messageDone(Reader& r, bool answer) {
    r.state = Reader::Between;
    r.firstLine = true;
    r.startLine.clear();
    r.chunked = false;
    r.otherCoding = false;
    r.codingFields = 0;
    r.http10 = false;
    r.badRequestLine = false;
    r.hasLength = false;
    r.length = 0;
    r.lengthText.clear();
    r.badLength = false;
    r.unreadable = false;
    r.left = 0;
    if (answer) ++m_answered;
    if (&r == &m_client) m_wholeUpTo = m_clientBytes + m_feedAt;
}

}  // namespace vigil
