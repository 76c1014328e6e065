#pragma once
// A fake container engine on a unix socket of the test's own: accepts one
// connection at a time on a thread of its own, reads the request head and
// answers with the reply set for it (by default an HTTP 200 carrying the
// container list), then closes. It can also stay silent, to check time-outs.
// Also a scripted ContainerEngine for outcomes a socket cannot produce here
// (the tests run as root, so a socket's permissions never refuse them).
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/container_engine.h"

namespace vigil::test {

class FakeContainerEngine {
public:
    FakeContainerEngine();
    ~FakeContainerEngine();

    // Starts listening; false when the socket cannot be made.
    bool start();
    // The socket's path, and the $DOCKER_HOST value that names it.
    QString socketPath() const { return m_path; }
    QByteArray dockerHost() const { return "unix://" + m_path.toLocal8Bit(); }

    // The body of a 200 reply with Content-Length (the default reply).
    void setContainersJson(const QByteArray& json);
    // The exact bytes written back, whatever they are.
    void setRawReply(const QByteArray& bytes);
    // Accepts and reads, but never answers until the engine stops.
    void setSilent(bool silent) { m_silent = silent; }

    // The container JSON of one running container, as the engine lists it.
    static QByteArray container(const QString& id, const QStringList& names, const QString& image = QStringLiteral("img"),
                                const QByteArray& portsJson = "[]");
    // A 200 reply whose body comes in chunks of the given size.
    static QByteArray chunkedReply(const QByteArray& body, int chunkSize);

    int requestCount() const { return m_requests.load(); }
    QByteArray lastRequest() const;

private:
    void serve();

    QTemporaryDir m_dir;
    QString m_path;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    QByteArray m_reply;        // guarded by m_mutex
    QByteArray m_lastRequest;  // guarded by m_mutex
};

// Answers every call with the reply it was given; counts the calls.
class ScriptedContainerEngine : public ContainerEngine {
public:
    explicit ScriptedContainerEngine(ContainerEngineReply reply) : m_reply(std::move(reply)) {}
    ContainerEngineReply listContainers() override {
        ++m_calls;
        return m_reply;
    }
    int calls() const { return m_calls.load(); }

private:
    ContainerEngineReply m_reply;
    std::atomic<int> m_calls{0};
};

}  // namespace vigil::test
