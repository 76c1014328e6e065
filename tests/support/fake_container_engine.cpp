/*
 * Serves canned HTTP replies on a unix socket from a background thread. start() creates a wake
 * pipe and the listening socket, then runs serve(), which accepts one client at a time, reads up
 * to the end of the request head, records the head and sends the current reply. Reply and last
 * request are swapped under a mutex, while the silent flag and request count are atomics. The
 * destructor writes to the wake pipe so every poll in serve() returns, joins the thread and only
 * then closes the descriptors.
 */
#include "support/fake_container_engine.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vigil::test {

namespace {
// Content-Length is the body's byte count, so the default body "[]" is sent with a length of 2.
QByteArray okReply(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nApi-Version: 1.43\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
}  // namespace

FakeContainerEngine::FakeContainerEngine() : m_path(m_dir.path() + QStringLiteral("/engine.sock")) {
    m_reply = okReply("[]");
}

// serve() watches the read end of the pipe both while idle and while reading, so one byte ends the
// loop and the join cannot hang; the write end exists only once start() got that far.
FakeContainerEngine::~FakeContainerEngine() {
    if (m_wake[1] >= 0) {
        const char c = 'q';
        (void)::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    for (int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0) ::close(fd);
}

bool FakeContainerEngine::start() {
    // Any failure after this returns false and leaves what was opened so far for the destructor to
    // close.
    if (!m_dir.isValid() || ::pipe2(m_wake, O_CLOEXEC) != 0) return false;
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = m_path.toLocal8Bit();
    // sun_path needs room for the path and its terminating NUL; the zero-initialised address
    // supplies that NUL after the copy.
    if (native.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return false;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
    if (::listen(m_listener, 8) != 0) return false;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void FakeContainerEngine::setContainersJson(const QByteArray& json) { setRawReply(okReply(json)); }

void FakeContainerEngine::setRawReply(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = bytes;
}

QByteArray FakeContainerEngine::lastRequest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastRequest;
}

QByteArray FakeContainerEngine::container(const QString& id, const QStringList& names, const QString& image,
                                          const QByteArray& portsJson) {
    QByteArray namesJson;
    // Names are joined as quoted strings separated by commas: a then b gives "a","b".
    for (const QString& n : names) namesJson += (namesJson.isEmpty() ? "\"" : ",\"") + n.toUtf8() + '"';
    return "{\"Id\":\"" + id.toUtf8() + "\",\"Names\":[" + namesJson + "],\"Image\":\"" + image.toUtf8() +
           "\",\"ImageID\":\"sha256:00\",\"Command\":\"run\",\"Created\":1718000000,\"Ports\":" + portsJson +
           ",\"Labels\":{},\"State\":\"running\",\"Status\":\"Up 2 hours\",\"HostConfig\":{\"NetworkMode\":\"bridge\"},"
           "\"NetworkSettings\":{\"Networks\":{}},\"Mounts\":[]}";
}

// Chunk sizes are written in hex: a 40-byte body with chunkSize 16 gives chunks of 10, 10 and 8,
// then the terminating zero chunk; chunkSize must be positive for the loop to advance.
QByteArray FakeContainerEngine::chunkedReply(const QByteArray& body, int chunkSize) {
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        const QByteArray piece = body.mid(at, chunkSize);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

void FakeContainerEngine::serve() {
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, simply waits again.
        if (::poll(fds, 2, -1) < 0) continue;
        // The wake pipe is checked before accepting, so a stop request wins over a waiting client.
        if (fds[1].revents) return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        QByteArray request;
        char buffer[4096];
        // Only the head is read: reading stops at the blank line, after 2 seconds without data, at
        // end of stream, or when woken, and the request is counted and recorded even if cut off.
        while (!request.contains("\r\n\r\n")) {
            pollfd p[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 2, 2000) <= 0 || p[1].revents) break;
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            request.append(buffer, n);
        }
        ++m_requests;
        QByteArray reply;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastRequest = request;
            reply = m_reply;
        }
        if (m_silent) {
            // Holds the connection until the client gives up or the engine stops.
            pollfd p[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            ::poll(p, 2, 10000);
            ::close(client);
            if (p[1].revents) return;
            continue;
        }
        qsizetype sent = 0;
        while (sent < reply.size()) {
            // MSG_NOSIGNAL turns a client that has hung up into a failed send instead of a
            // SIGPIPE, and partial sends continue from where they stopped.
            const ssize_t n = ::send(client, reply.constData() + sent, static_cast<size_t>(reply.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
}

}  // namespace vigil::test
