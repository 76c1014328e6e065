#pragma once
// The container engine's HTTP interface on its local unix socket: one
// `GET /containers/json` per container scan instead of starting the container
// tool. The socket is $DOCKER_HOST when that names a unix socket
// ("unix:///path"), else /var/run/docker.sock.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace vigil {

struct ContainerEngineReply {
    enum class Outcome {
        Answered,  // an HTTP reply came back (status and body below)
        NoEngine,  // no socket at the path, or nobody listening on it
        Unusable,  // the socket is there but may not be used (permission)
        Failed,    // time-out, a reply too large or not HTTP, a broken connection
    };
    Outcome outcome = Outcome::NoEngine;
    int httpStatus = 0;
    QByteArray body;
    QString error;  // why it was not answered; for diagnostics
};

class ContainerEngine {
public:
    // The whole exchange (connect, request, reply) ends within this time.
    static constexpr int kTimeoutMs = 1000;
    // A reply larger than this counts as failed.
    static constexpr qsizetype kMaxReplyBytes = 4 * 1024 * 1024;

    virtual ~ContainerEngine() = default;
    // The running containers, as `GET /containers/json` answers. Blocks for at
    // most kTimeoutMs; safe to call from any thread.
    virtual ContainerEngineReply listContainers() = 0;

    // The process-wide engine (the unix-socket client unless a test replaced it).
    static ContainerEngine& shared();
    static std::shared_ptr<ContainerEngine> sharedPointer();
    static void setShared(std::shared_ptr<ContainerEngine> engine);

    // The socket for a $DOCKER_HOST value: its path when it is "unix://PATH"
    // with an absolute path, else the default socket.
    static QString socketPathFor(const QByteArray& dockerHost);
    // The socket for this process's environment.
    static QString socketPath();
    static QString defaultSocketPath() { return QStringLiteral("/var/run/docker.sock"); }
};

class UnixSocketContainerEngine : public ContainerEngine {
public:
    // An empty path follows the environment at each call.
    explicit UnixSocketContainerEngine(QString socketPath = {}) : m_path(std::move(socketPath)) {}
    ContainerEngineReply listContainers() override;

    // One HTTP/1.1 GET of target on the unix socket at path, bounded by
    // timeoutMs and maxBytes.
    static ContainerEngineReply get(const QString& path, const QByteArray& target, int timeoutMs, qsizetype maxBytes);

private:
    QString m_path;
};

// Reading an HTTP/1.1 reply as it arrives (a pure function, fuzzed).
struct HttpReplyParse {
    enum class State { Incomplete, Complete, Malformed };
    State state = State::Incomplete;
    int status = 0;
    QByteArray body;  // the decoded body once complete
};
// raw: everything read so far; ended: the peer closed the connection, so a
// reply without a length ends here. Bodies with Content-Length, chunked
// transfer coding, or none (up to the close) are read.
HttpReplyParse parseHttpReply(const QByteArray& raw, bool ended);

}  // namespace vigil
