#pragma once
// Plain-HTTP client of the local model server (loopback, port 11434 by default).
// Both requests are asynchronous; their outcomes are delivered on the thread
// that owns the client (the main thread). No proxy is ever used.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace vigil {

struct HttpOutcome {
    bool transportOk = false;  // false: refused, timed out, cut short, any transport error
    int statusCode = 0;        // the HTTP status when transportOk
    QByteArray body;
    QString errorString;       // why the transport failed
};

class ModelServerClient : public QObject {
public:
    static constexpr int kDefaultListTimeoutMs = 1000;
    static constexpr int kDefaultUnloadTimeoutMs = 60000;
    static QUrl defaultBaseUrl() { return QUrl(QStringLiteral("http://localhost:11434")); }

    explicit ModelServerClient(QObject* parent = nullptr);

    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl& url) { m_baseUrl = url; }
    int listTimeoutMs() const { return m_listTimeoutMs; }
    void setListTimeoutMs(int ms) { m_listTimeoutMs = ms; }
    int unloadTimeoutMs() const { return m_unloadTimeoutMs; }
    void setUnloadTimeoutMs(int ms) { m_unloadTimeoutMs = ms; }

    using Handler = std::function<void(const HttpOutcome&)>;

    // GET /api/ps.
    void fetchLoadedModels(Handler handler);
    // POST /api/generate with {"model": name, "keep_alive": 0}.
    void requestUnload(const QString& modelName, Handler handler);

    // The unload body, written by the JSON writer (compact).
    static QByteArray unloadBody(const QString& modelName);

private:
    void send(const QString& method, const QString& path, const QByteArray& body, int timeoutMs, Handler handler);

    QNetworkAccessManager* m_network = nullptr;
    QUrl m_baseUrl = defaultBaseUrl();
    int m_listTimeoutMs = kDefaultListTimeoutMs;
    int m_unloadTimeoutMs = kDefaultUnloadTimeoutMs;
};

}  // namespace vigil
