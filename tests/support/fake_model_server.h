#pragma once
// A fake local model server for tests: listens on an ephemeral loopback port,
// speaks enough HTTP/1.1 (Content-Length bodies, keep-alive or close), records
// every request and serves the two endpoints the app uses:
//   GET  /api/ps        the loaded models, shaped like the real server's reply
//   POST /api/generate  {"model": X, "keep_alive": 0} unloads X (404 + "error"
//                       body when X is not loaded)
// Each request can be scripted to misbehave (refuse, stay silent, answer late,
// answer with a given status or raw body, cut the body short).
//
// Runs on the thread that creates it; the test must spin the event loop.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace vigil::test {

struct FakeModel {
    QString name;                 // e.g. "llama3:8b"
    qint64 size = 0;
    QString parameterSize = QStringLiteral("8.0B");
    QString quantization = QStringLiteral("Q4_0");
    QString format = QStringLiteral("gguf");
    QString family = QStringLiteral("llama");
    // Written as 2024-06-04T07:38:31.123456789-07:00 style text (9 fraction
    // digits, numeric offset). Absent: the key is left out.
    std::optional<QDateTime> expiresAt;
    int utcOffsetSeconds = -7 * 3600;
};

struct RecordedHttpRequest {
    QByteArray method;
    QByteArray path;                     // target as sent (path and query)
    QHash<QByteArray, QByteArray> headers;  // keys lower-cased
    QByteArray body;
    int connectionIndex = 0;             // which accepted connection carried it
};

// What the server does with one request.
struct ServerScript {
    enum class Kind {
        Normal,     // the built-in behaviour
        Refuse,     // close the connection without answering
        Silent,     // read the request and never answer
        Reply,      // answer with status and body
        CutShort,   // announce the whole body, send only a part, then close
    };
    Kind kind = Kind::Normal;
    int delayMs = 0;  // answer this much later (any kind but Silent/Refuse)
    int status = 200;
    QByteArray body;
    QByteArray contentType = QByteArrayLiteral("application/json; charset=utf-8");
    int cutAfterBytes = 0;  // CutShort: bytes of body actually sent

    static ServerScript of(Kind kind, int delayMs = 0) {
        ServerScript s;
        s.kind = kind;
        s.delayMs = delayMs;
        return s;
    }
    static ServerScript normal(int delayMs = 0) { return of(Kind::Normal, delayMs); }
    static ServerScript refuse() { return of(Kind::Refuse); }
    static ServerScript silent() { return of(Kind::Silent); }
    static ServerScript reply(int status, QByteArray body, int delayMs = 0) {
        ServerScript s = of(Kind::Reply, delayMs);
        s.status = status;
        s.body = std::move(body);
        return s;
    }
    static ServerScript cutShort(QByteArray body, int sendBytes) {
        ServerScript s = of(Kind::CutShort);
        s.body = std::move(body);
        s.cutAfterBytes = sendBytes;
        return s;
    }
};

// Not a Q_OBJECT on purpose: it needs no signals, and so no moc step.
class FakeModelServer : public QObject {
public:
    explicit FakeModelServer(QObject* parent = nullptr);
    ~FakeModelServer() override;

    // Starts listening on 127.0.0.1 (port 0: an ephemeral one). Returns false on failure.
    bool start(quint16 port = 0);
    void stop();  // closes the listener and every connection (later connects are refused)
    quint16 port() const { return m_port; }
    QUrl baseUrl() const;  // http://127.0.0.1:<port>

    // A loopback port with nothing listening on it (bound, then released).
    static quint16 unusedPort();

    // Loaded models, in /api/ps order.
    void setModels(const QList<FakeModel>& models) { m_models = models; }
    void addModel(const FakeModel& model) { m_models.append(model); }
    QList<FakeModel> models() const { return m_models; }
    static FakeModel sampleLlama();     // llama3:8b, 4661224816 bytes, expiring in 4 min
    static FakeModel sampleDeepseek();  // deepseek-coder:6.7b, 4724464640 bytes

    // Scripts for the next requests, first in first used; once used up,
    // requests get the persistent script (Normal unless set).
    void enqueue(const ServerScript& script) { m_queue.push_back(script); }
    void setPersistentScript(const ServerScript& script) { m_persistent = script; }
    // Scripts only for requests to one path (checked before the general queue).
    void enqueueForPath(const QByteArray& path, const ServerScript& script) { m_pathQueues[path].push_back(script); }

    // Drops every script not used yet.
    void clearScripts() {
        m_queue.clear();
        m_pathQueues.clear();
        m_persistent = ServerScript();
    }

    // Close the connection after every reply (default: keep-alive).
    void setCloseAfterReply(bool close) { m_closeAfterReply = close; }

    QList<RecordedHttpRequest> requests() const { return m_requests; }
    QList<RecordedHttpRequest> requestsTo(const QByteArray& path) const;
    int connectionCount() const { return m_connectionCount; }
    void clearRequests() { m_requests.clear(); }

    // The /api/ps body the server would send now.
    QByteArray psBody() const;

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const RecordedHttpRequest& request);
    void answer(QTcpSocket* socket, const RecordedHttpRequest& request, const ServerScript& script);
    void writeReply(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                    bool keepAlive);
    ServerScript nextScript(const QByteArray& path);
    QByteArray generateReply(const QByteArray& requestBody, int& status);

    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    QList<FakeModel> m_models;
    std::deque<ServerScript> m_queue;
    QHash<QByteArray, std::deque<ServerScript>> m_pathQueues;
    ServerScript m_persistent;
    bool m_closeAfterReply = false;
    QList<RecordedHttpRequest> m_requests;
    int m_connectionCount = 0;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QTcpSocket*, int> m_connectionIndex;
};

// Writes a date-time as the model server does: 9 fraction digits, numeric offset.
QString serverDateTimeText(const QDateTime& utc, int offsetSeconds);

}  // namespace vigil::test
