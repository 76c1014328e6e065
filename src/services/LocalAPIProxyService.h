#pragma once
// The opt-in local model proxy: listens on a loopback port (the page asks for
// 11430), counts every inbound connection, reads the requested model name
// from each connection's first chunk for display, and passes the bytes
// unchanged to and from the local model server at 127.0.0.1:11434. When that
// server cannot be reached the client gets a fixed HTTP 503 reply with a JSON
// error body. Idle until started; never started on its own.
//
// The listener and every connection run on one thread of the proxy's own
// (one event loop); the observable fields are written on the main thread by
// calls queued from it.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/tcp_peer_reads.h"

namespace vigil {

class TcpProxyEngine;

class LocalAPIProxyService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(qint64 requestCount READ requestCount NOTIFY requestCountChanged)
    Q_PROPERTY(QString lastRoutedModel READ lastRoutedModel NOTIFY lastRoutedModelChanged)
public:
    static constexpr quint16 kDefaultPort = 11430;
    static constexpr quint16 kUpstreamPort = 11434;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kMaxConnections = 512;
    // A connection that sends nothing for this long is closed.
    static constexpr int kFirstByteTimeoutMs = 10000;
    // A request head (up to its blank line) not whole this long after its
    // first byte closes its connection; the first head is timed from the
    // accept.
    static constexpr int kHeadTimeoutMs = 10000;
    // At the connection limit a connection is stalled when its request comes
    // in at under 1 KiB in the last 10 s (a connection gets 1 s before it can
    // stall), when answer bytes have waited 10 s for it, untaken, or, where
    // its exchange can't be followed as HTTP, when under 1 KiB passed both
    // ways in the last 10 s. A newcomer takes the slot of the connection
    // ending longest (its server has ended, or its client failed), else of
    // the one stalled longest, else of the one at rest longest after its
    // answers; else it gets the limit reply.
    static constexpr int kStallWindowMs = 10000;
    static constexpr int kStallMinBytes = 1024;
    static constexpr int kStallGraceMs = 1000;
    static constexpr int kUntakenLimitMs = 10000;
    // At the connection limit, a connection through which no byte moved for
    // this long is stalled, whatever it waits for: above the longest silence
    // of an honest exchange (a model being loaded, a long answer that is not
    // streamed) and the 5 to 10 minutes clients commonly wait for a first
    // byte.
    static constexpr int kIdleBoundMs = 15 * 60 * 1000;
    // How long a close waits for the other side to end before it closes
    // anyway: after the model server ended (its answer passed in full), after
    // a failure of either side, and after the failsafe reply.
    static constexpr int kLingerMs = 2000;

    // Created on first use; creation only sets the initial values.
    static LocalAPIProxyService& shared();
    static bool hasShared();
    ~LocalAPIProxyService() override;

    // True from the moment the listener is accepting until the next stop.
    bool isRunning() const { return m_isRunning; }
    // Inbound connections accepted since launch; never reset.
    qint64 requestCount() const { return m_requestCount; }
    // The model name of the latest connection's first chunk, "General
    // Request" when it named none, "None" after every stop.
    QString lastRoutedModel() const { return m_lastRoutedModel; }

    // Called on the main thread. Port 0 listens on an ephemeral port (tests).
    virtual void startProxy(quint16 port);
    // Idempotent: only a running proxy stops (and says so once). Connections
    // already being relayed run on until one side ends.
    virtual void stopProxy();

    // The port being listened on (0 when none).
    quint16 listeningPort() const;
    // Relayed connections open now.
    int openConnections() const;

    // The exact 196-byte reply sent when the model server cannot be reached.
    static QByteArray failsafeReply();
    // The 503 reply a newcomer gets when every slot is held by a connection
    // that makes progress.
    static QByteArray connectionLimitReply(int maxConnections);
    // The model name a first chunk asks for: the first match of
    // "model" \s* : \s* "<one or more non-quote characters>" in the chunk
    // decoded as UTF-8; "General Request" when there is none.
    static QString routedModelName(QByteArrayView firstChunk);
    static std::optional<QString> findModelName(QStringView text);

    // --- injection points (tests and the benchmark) -----------------------
    // Must be set before the first start.
    void setUpstream(const QString& numericHost, quint16 port);
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    void setMaxConnections(int n) { m_maxConnections = n; }
    void setFirstByteTimeoutMs(int ms) { m_firstByteTimeoutMs = ms; }
    void setHeadTimeoutMs(int ms) { m_headTimeoutMs = ms; }
    void setStallWindowMs(int ms) { m_stallWindowMs = ms; }
    void setStallGraceMs(int ms) { m_stallGraceMs = ms; }
    void setUntakenLimitMs(int ms) { m_untakenLimitMs = ms; }
    void setIdleBoundMs(int ms) { m_idleBoundMs = ms; }
    void setLingerMs(int ms) { m_lingerMs = ms; }
    // Bytes one connection may read per turn of the proxy's loop (between
    // two waits, both directions together) before the others get theirs.
    void setTurnBudget(int bytes) { m_turnBudget = bytes; }
    // Stands in for the kernel's socket diagnostics when the proxy asks how
    // much a client has read (empty: the kernel's own).
    void setPeerDiagnostics(TcpPeerReads::Diagnostics diagnostics) { m_peerDiagnostics = std::move(diagnostics); }
    // Where the console lines go (default: standard output). Called on the
    // proxy thread or the main thread.
    void setConsoleSink(std::function<void(const QString&)> sink) { m_console = std::move(sink); }

signals:
    void isRunningChanged();
    void requestCountChanged();
    void lastRoutedModelChanged();

protected:
    explicit LocalAPIProxyService(QObject* parent = nullptr);
    // Main-thread writers of the observable fields (each notifies on a change).
    void setIsRunning(bool on);
    void setLastRoutedModel(const QString& name);
    void setRequestCount(qint64 count);

private:
    enum class State { Stopped, Starting, Running, Failed };
    void ensureEngine();
    void say(const QString& line) const;
    void onListening(quint16 port);
    void onListenerFailed(const QString& error);
    // Main thread: applies what the proxy thread gathered since the last call.
    void takeHandOver();

    bool m_isRunning = false;
    qint64 m_requestCount = 0;
    QString m_lastRoutedModel = QStringLiteral("None");

    // Gathered on the proxy thread, taken on the main thread.
    struct HandOver {
        std::mutex mutex;
        qint64 requests = 0;
        std::string firstChunk;  // the latest connection's
        bool hasFirstChunk = false;
        bool posted = false;  // a takeHandOver call is on its way
    };
    HandOver m_handOver;

    mutable std::mutex m_stateMutex;  // m_state: main thread and proxy thread
    State m_state = State::Stopped;
    std::unique_ptr<TcpProxyEngine> m_engine;
    QString m_upstreamHost = QStringLiteral("127.0.0.1");
    quint16 m_upstreamPort = kUpstreamPort;
    int m_connectTimeoutMs = kConnectTimeoutMs;
    int m_maxConnections = kMaxConnections;
    int m_firstByteTimeoutMs = kFirstByteTimeoutMs;
    int m_headTimeoutMs = kHeadTimeoutMs;
    int m_stallWindowMs = kStallWindowMs;
    int m_stallGraceMs = kStallGraceMs;
    int m_untakenLimitMs = kUntakenLimitMs;
    int m_idleBoundMs = kIdleBoundMs;
    int m_lingerMs = kLingerMs;
    int m_turnBudget = 0;  // 0: the engine's own
    TcpPeerReads::Diagnostics m_peerDiagnostics;
    std::function<void(const QString&)> m_console;
};

// The proxy is also known by its role on the page.
using LocalAPIProxyRouter = LocalAPIProxyService;

}  // namespace vigil
