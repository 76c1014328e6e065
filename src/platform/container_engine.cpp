/*
 * Talks to the container engine over its unix socket. get() connects without blocking, sends one
 * GET with Connection: close, and reads until parseHttpReply() finds a whole reply, with one clock
 * bounding connect, send and receive together. parseHttpReply() is pure and runs again on
 * everything read so far after each read, so a reply split across reads stays Incomplete until its
 * length, its last chunk or the close completes it. The shared engine is one process-wide pointer
 * behind a mutex, created on first use as the unix-socket client and replaceable through
 * setShared(). Connect errors map to NoEngine or Unusable, so a scan can tell a missing engine
 * from a denied one; every other failure is Failed, with its reason in error.
 */
#include "platform/container_engine.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vigil {

namespace {

QMutex g_engineMutex;
std::shared_ptr<ContainerEngine> g_engine;  // guarded by g_engineMutex

// Owns a descriptor and closes it when the scope ends, so every early return in get() releases the
// socket.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

ContainerEngineReply fail(ContainerEngineReply::Outcome outcome, const QString& why) {
    ContainerEngineReply r;
    r.outcome = outcome;
    r.error = why;
    return r;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Waits for events on fd until the deadline; false on time-out.
bool waitFor(int fd, short events, const QElapsedTimer& clock, int timeoutMs) {
    for (;;) {
        // The time left is recomputed from the shared clock on each pass, so an EINTR retry never
        // stretches the deadline: with timeoutMs 1000 and 700 ms elapsed, poll waits at most 300
        // ms.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // let the next call report the error
    }
}

// What a failed connect means for the scan.
ContainerEngineReply::Outcome connectFailure(int error) {
    // ENOENT and ENOTDIR mean no socket file at the path, and ECONNREFUSED means a file nobody
    // listens on; all three are NoEngine. EACCES and EPERM are permission denials.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:
        return ContainerEngineReply::Outcome::NoEngine;
    case EACCES:
    case EPERM:
        return ContainerEngineReply::Outcome::Unusable;
    default:
        return ContainerEngineReply::Outcome::Failed;
    }
}

bool isDigits(QByteArrayView s) {
    // Empty input is not digits, so an empty status code or Content-Length is malformed; no sign
    // or space is accepted.
    if (s.isEmpty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Decodes a chunked body starting at raw[from]. Incomplete until the last
// chunk and its trailer have arrived (or the peer closed after the last chunk).
HttpReplyParse readChunked(const QByteArray& raw, qsizetype from, bool ended, HttpReplyParse reply) {
    QByteArray body;
    qsizetype at = from;
    for (;;) {
        // Each pass reads one size line. Without its CRLF the reply waits for more bytes, unless
        // the peer has closed, after which it can never complete.
        const qsizetype lineEnd = raw.indexOf("\r\n", at);
        if (lineEnd < 0) {
            reply.state = ended ? HttpReplyParse::State::Malformed : HttpReplyParse::State::Incomplete;
            return reply;
        }
        QByteArrayView sizeText = QByteArrayView(raw).sliced(at, lineEnd - at);
        // Chunk extensions after ';' are dropped before the size is read.
        if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0) sizeText = sizeText.first(semi);
        sizeText = sizeText.trimmed();
        // Eight hex digits at most keep the accumulation below in qint64 far from overflow.
        if (sizeText.isEmpty() || sizeText.size() > 8) {  // at most 0xffffffff
            reply.state = HttpReplyParse::State::Malformed;
            return reply;
        }
        qint64 size = 0;
        for (char c : sizeText) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else {
                reply.state = HttpReplyParse::State::Malformed;
                return reply;
            }
            // For example, "1A" gives 1*16+10 = 26.
            size = size * 16 + digit;
        }
        at = lineEnd + 2;
        if (size == 0) {
            // Trailer lines up to an empty one; a close right after the last
            // chunk ends the reply as well.
            for (;;) {
                const qsizetype end = raw.indexOf("\r\n", at);
                if (end < 0) {
                    if (!ended) {
                        reply.state = HttpReplyParse::State::Incomplete;
                        return reply;
                    }
                    break;
                }
                if (end == at) break;
                at = end + 2;
            }
            reply.body = body;
            reply.state = HttpReplyParse::State::Complete;
            return reply;
        }
        // The chunk data and its closing CRLF must both be present: a 26-byte chunk needs 28 bytes
        // after its size line.
        if (raw.size() - at < size + 2) {
            reply.state = ended ? HttpReplyParse::State::Malformed : HttpReplyParse::State::Incomplete;
            return reply;
        }
        body.append(raw.constData() + at, static_cast<qsizetype>(size));
        at += static_cast<qsizetype>(size);
        if (raw.at(at) != '\r' || raw.at(at + 1) != '\n') {
            reply.state = HttpReplyParse::State::Malformed;
            return reply;
        }
        at += 2;
    }
}

}  // namespace

HttpReplyParse parseHttpReply(const QByteArray& raw, bool ended) {
    HttpReplyParse reply;
    // Nothing is judged until the blank line ending the head has arrived.
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        reply.state = ended ? HttpReplyParse::State::Malformed : HttpReplyParse::State::Incomplete;
        return reply;
    }
    // Splitting on '\n' leaves a '\r' at the end of each line but the last; trimmed() removes it
    // below.
    const QList<QByteArray> lines = raw.first(headerEnd).split('\n');
    // "HTTP/1.x SSS reason"
    const QByteArray statusLine = lines.first().trimmed();
    // The status line must be "HTTP/1." plus one character, a space at index 8, three digits at 9
    // to 11, then either the end or a space. "HTTP/1.1 200 OK" passes, and "HTTP/1.1 2000" does
    // not.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ' ||
        !isDigits(QByteArrayView(statusLine).sliced(9, 3)) || (statusLine.size() > 12 && statusLine.at(12) != ' ')) {
        reply.state = HttpReplyParse::State::Malformed;
        return reply;
    }
    reply.status = QByteArrayView(statusLine).sliced(9, 3).toInt();
    if (reply.status < 200) {  // no interim replies are asked for
        reply.state = HttpReplyParse::State::Malformed;
        return reply;
    }

    std::optional<qint64> contentLength;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // A header line with no colon, or with nothing before it, makes the whole reply malformed.
        if (colon <= 0) {
            reply.state = HttpReplyParse::State::Malformed;
            return reply;
        }
        const QByteArray name = line.first(colon).trimmed().toLower();
        const QByteArray value = line.sliced(colon + 1).trimmed();
        if (name == "content-length") {
            // Repeated Content-Length headers are accepted only if they agree. More than 12 digits
            // is refused, which keeps toLongLong well inside its range.
            if (!isDigits(value) || value.size() > 12 || (contentLength && *contentLength != value.toLongLong())) {
                reply.state = HttpReplyParse::State::Malformed;
                return reply;
            }
            contentLength = value.toLongLong();
        } else if (name == "transfer-encoding") {
            // "chunked" anywhere in Transfer-Encoding selects chunked decoding, which takes
            // precedence over any Content-Length.
            chunked = value.toLower().contains("chunked");
        }
    }

    const qsizetype bodyStart = headerEnd + 4;
    if (chunked) return readChunked(raw, bodyStart, ended, reply);
    const qsizetype available = raw.size() - bodyStart;
    if (contentLength) {
        // A body shorter than its declared length is Incomplete, or Malformed once the peer has
        // closed. Bytes past the declared length are ignored.
        if (available < *contentLength) {
            reply.state = ended ? HttpReplyParse::State::Malformed : HttpReplyParse::State::Incomplete;
            return reply;
        }
        reply.body = raw.sliced(bodyStart, static_cast<qsizetype>(*contentLength));
        reply.state = HttpReplyParse::State::Complete;
        return reply;
    }
    // 204 and 304 replies carry no body, so they are complete at the blank line.
    if (reply.status == 204 || reply.status == 304) {
        reply.state = HttpReplyParse::State::Complete;
        return reply;
    }
    // The state is still the default Incomplete here.
    if (!ended) return reply;  // the body runs to the close
    reply.body = raw.sliced(bodyStart);
    reply.state = HttpReplyParse::State::Complete;
    return reply;
}

// ---------------------------------------------------------------- the engine

std::shared_ptr<ContainerEngine> ContainerEngine::sharedPointer() {
    QMutexLocker lock(&g_engineMutex);
    // Creation happens under the mutex, so concurrent first calls get the same engine.
    if (!g_engine) g_engine = std::make_shared<UnixSocketContainerEngine>();
    return g_engine;
}

// The engine stays alive only while an owner holds it. Callers that may outlive a setShared()
// should keep the pointer from sharedPointer() instead.
ContainerEngine& ContainerEngine::shared() { return *sharedPointer(); }

void ContainerEngine::setShared(std::shared_ptr<ContainerEngine> engine) {
    QMutexLocker lock(&g_engineMutex);
    g_engine = std::move(engine);
}

QString ContainerEngine::socketPathFor(const QByteArray& dockerHost) {
    static const QByteArray scheme = "unix://";
    if (dockerHost.startsWith(scheme) && dockerHost.size() > scheme.size() && dockerHost.at(scheme.size()) == '/')
        return QString::fromLocal8Bit(dockerHost.sliced(scheme.size()));
    return defaultSocketPath();
}

QString ContainerEngine::socketPath() { return socketPathFor(qgetenv("DOCKER_HOST")); }

ContainerEngineReply UnixSocketContainerEngine::listContainers() {
    // An empty m_path rereads DOCKER_HOST on every call.
    return get(m_path.isEmpty() ? socketPath() : m_path, "/containers/json", kTimeoutMs, kMaxReplyBytes);
}

ContainerEngineReply UnixSocketContainerEngine::get(const QString& path, const QByteArray& target, int timeoutMs,
                                                    qsizetype maxBytes) {
    using Outcome = ContainerEngineReply::Outcome;
    QElapsedTimer clock;
    clock.start();

    const QByteArray native = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep room for the terminating zero, which the zeroed address supplies, so a
    // path of sizeof(sun_path) bytes or more is refused.
    if (native.isEmpty() || native.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return fail(Outcome::Failed, QStringLiteral("socket path too long"));
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));

    Fd socket;
    // The socket is non-blocking so that no step can wait past the deadline; every EAGAIN goes
    // through waitFor() on the shared clock.
    socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.fd < 0) return fail(Outcome::Failed, errnoText(errno));
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        if (error != EINPROGRESS && error != EAGAIN) return fail(connectFailure(error), errnoText(error));
        // A full backlog: wait for the engine to take the connection.
        if (!waitFor(socket.fd, POLLOUT, clock, timeoutMs)) return fail(Outcome::Failed, QStringLiteral("timed out"));
        int soError = 0;
        socklen_t len = sizeof(soError);
        // The result of a pending connect is read from SO_ERROR once the socket is writable.
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
        if (soError != 0) return fail(connectFailure(soError), errnoText(soError));
    }

    const QByteArray request = "GET " + target +
                               " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: Vigilometer\r\n"
                               "Accept: application/json\r\nConnection: close\r\n\r\n";
    qsizetype sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error rather than a signal.
        const ssize_t n = ::send(socket.fd, request.constData() + sent, static_cast<size_t>(request.size() - sent),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(socket.fd, POLLOUT, clock, timeoutMs)) return fail(Outcome::Failed, QStringLiteral("timed out"));
            continue;
        }
        return fail(Outcome::Failed, errnoText(errno));
    }

    QByteArray raw;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(socket.fd, buffer, sizeof(buffer), 0);
        bool ended = false;
        if (n > 0) {
            // The cap is checked before appending, so raw never grows past maxBytes.
            if (raw.size() + n > maxBytes) return fail(Outcome::Failed, QStringLiteral("reply too large"));
            raw.append(buffer, n);
        } else if (n == 0) {
            ended = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(socket.fd, POLLIN, clock, timeoutMs)) return fail(Outcome::Failed, QStringLiteral("timed out"));
            continue;
        } else if (errno == ECONNRESET && !raw.isEmpty()) {
            ended = true;  // what arrived before the reset is read as it stands
        } else {
            return fail(Outcome::Failed, errnoText(errno));
        }
        // Every read re-parses everything received so far, from the start.
        const HttpReplyParse parsed = parseHttpReply(raw, ended);
        if (parsed.state == HttpReplyParse::State::Malformed)
            return fail(Outcome::Failed, QStringLiteral("not an HTTP reply"));
        if (parsed.state == HttpReplyParse::State::Complete) {
            ContainerEngineReply reply;
            reply.outcome = Outcome::Answered;
            reply.httpStatus = parsed.status;
            reply.body = parsed.body;
            return reply;
        }
        if (ended) return fail(Outcome::Failed, QStringLiteral("reply cut short"));
        // A reply arriving fast enough never reaches waitFor(), so the deadline is checked here as
        // well.
        if (clock.elapsed() >= timeoutMs) return fail(Outcome::Failed, QStringLiteral("timed out"));
    }
}

}  // namespace vigil
