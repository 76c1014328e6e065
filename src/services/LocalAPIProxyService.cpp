/*
 * Runs an opt-in loopback TCP relay to the local model server and turns what its proxy thread
 * reports into main-thread properties. startProxy builds the engine once from the configured
 * values, then asks it to listen; the engine's callbacks run on the proxy thread, move m_state
 * under m_stateMutex and queue property writes to the main thread. Connection counts and the
 * latest first chunk collect in m_handOver under its mutex, and one queued takeHandOver call per
 * loop turn applies them. The setters must run before the first start, because ensureEngine copies
 * their values only once.
 */
#include "services/LocalAPIProxyService.h"

#include <QMetaObject>
#include <utility>

#include "core/console_line.h"
#include "platform/tcp_proxy_engine.h"

namespace vigil {

namespace {

// Set only when shared() creates the instance, so hasShared can answer without creating one.
LocalAPIProxyService* g_shared = nullptr;

// Published when a first chunk names no model; kNone is published after every stop.
const QString kGeneralRequest = QStringLiteral("General Request");
const QString kNone = QStringLiteral("None");

}  // namespace

LocalAPIProxyService& LocalAPIProxyService::shared() {
    static LocalAPIProxyService* instance = [] {
        g_shared = new LocalAPIProxyService;
        return g_shared;
    }();
    return *instance;
}

bool LocalAPIProxyService::hasShared() { return g_shared != nullptr; }

LocalAPIProxyService::LocalAPIProxyService(QObject* parent) : QObject(parent) {}

LocalAPIProxyService::~LocalAPIProxyService() {
    // Stops the proxy thread before the fields its callbacks use go away.
    m_engine.reset();
}

// The reply has no Content-Length header, so its body ends where the connection closes.
QByteArray LocalAPIProxyService::failsafeReply() {
    return QByteArrayLiteral(
        "HTTP/1.1 503 Service Unavailable\r\n"
        "Content-Type: application/json\r\n"
        "Connection: close\r\n"
        "\r\n"
        "{\"error\": \"Local Ollama service (port 11434) is not running or suspended by Vigilometer battery "
        "protectors.\"}");
}

// Content-Length is counted from the finished body, so it stays right for any number of digits in
// maxConnections. Retry-After asks the client to wait one second.
QByteArray LocalAPIProxyService::connectionLimitReply(int maxConnections) {
    const QByteArray body = "{\"error\": \"The local API proxy is at its connection limit (" +
                            QByteArray::number(maxConnections) + " open connections). Try again shortly.\"}";
    return "HTTP/1.1 503 Service Unavailable\r\n"
           "Content-Type: application/json\r\n"
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
           "Retry-After: 1\r\n"
           "Connection: close\r\n"
           "\r\n" + body;
}

// Example: in `"model":"" ... "model": "x"` the first match is rejected for its empty name, the
// search resumes one character later and returns "x". The key ends in a quote, so `"models"` never
// matches.
std::optional<QString> LocalAPIProxyService::findModelName(QStringView text) {
    // "model", optional white space, a colon, optional white space, then a
    // quoted run of one or more characters other than a double quote.
    static const QString key = QStringLiteral("\"model\"");
    const qsizetype n = text.size();
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(key, from);
        if (at < 0) return std::nullopt;
        qsizetype i = at + key.size();
        while (i < n && text[i].isSpace()) ++i;
        if (i < n && text[i] == QLatin1Char(':')) {
            ++i;
            while (i < n && text[i].isSpace()) ++i;
            if (i < n && text[i] == QLatin1Char('"')) {
                const qsizetype start = i + 1;
                qsizetype end = start;
                while (end < n && text[end] != QLatin1Char('"')) ++end;
                // end < n rejects an unterminated quote; end > start rejects an empty name. Either
                // way the search moves on to the next occurrence.
                if (end < n && end > start) return text.mid(start, end - start).toString();
            }
        }
        // Moving one past this occurrence makes progress on every pass, so indexOf eventually
        // returns -1 and the loop ends.
        from = at + 1;
    }
}

QString LocalAPIProxyService::routedModelName(QByteArrayView firstChunk) {
    const QString text = QString::fromUtf8(firstChunk);  // invalid sequences become U+FFFD
    return findModelName(text).value_or(kGeneralRequest);
}

void LocalAPIProxyService::setUpstream(const QString& numericHost, quint16 port) {
    m_upstreamHost = numericHost;
    m_upstreamPort = port;
}

// 0 until the first start builds the engine.
quint16 LocalAPIProxyService::listeningPort() const { return m_engine ? m_engine->listeningPort() : 0; }

int LocalAPIProxyService::openConnections() const {
    return m_engine ? static_cast<int>(m_engine->openConnections()) : 0;
}

// Called from both the proxy thread and the main thread.
void LocalAPIProxyService::say(const QString& line) const {
    if (m_console)
        m_console(line);
    else
        consoleLine(line);
}

// Reached only on the main thread, through queued calls.
void LocalAPIProxyService::setIsRunning(bool on) {
    if (m_isRunning == on) return;
    m_isRunning = on;
    emit isRunningChanged();
}

void LocalAPIProxyService::setRequestCount(qint64 count) {
    if (m_requestCount == count) return;
    m_requestCount = count;
    emit requestCountChanged();
}

void LocalAPIProxyService::setLastRoutedModel(const QString& name) {
    if (m_lastRoutedModel == name) return;
    m_lastRoutedModel = name;
    emit lastRoutedModelChanged();
}

// posted is cleared in the same lock as the swap, so anything gathered after it makes settled
// queue a new call. The values are copied out first and applied with the mutex released, so signal
// handlers never run while it is held.
void LocalAPIProxyService::takeHandOver() {
    qint64 requests = 0;
    std::string firstChunk;
    bool hasFirstChunk = false;
    {
        std::lock_guard<std::mutex> lock(m_handOver.mutex);
        m_handOver.posted = false;
        requests = std::exchange(m_handOver.requests, 0);
        hasFirstChunk = std::exchange(m_handOver.hasFirstChunk, false);
        firstChunk.swap(m_handOver.firstChunk);
    }
    // A burst of three accepts in one turn arrives here as requests == 3 and emits a single
    // change.
    if (requests > 0) setRequestCount(m_requestCount + requests);
    // Only the latest first chunk since the last take survives; the firstChunk handler overwrites
    // earlier ones.
    if (hasFirstChunk)
        setLastRoutedModel(routedModelName(QByteArrayView(firstChunk.data(), static_cast<qsizetype>(firstChunk.size()))));
}

// Built once: setter calls made after the first start do not reach the engine.
void LocalAPIProxyService::ensureEngine() {
    if (m_engine) return;
    TcpProxyConfig config;
    config.upstreamHost = m_upstreamHost.toStdString();
    config.upstreamPort = m_upstreamPort;
    config.connectTimeout = std::chrono::milliseconds(m_connectTimeoutMs);
    config.maxConnections = static_cast<std::size_t>(m_maxConnections);
    config.firstByteTimeout = std::chrono::milliseconds(m_firstByteTimeoutMs);
    config.headTimeout = std::chrono::milliseconds(m_headTimeoutMs);
    config.stallWindow = std::chrono::milliseconds(m_stallWindowMs);
    config.stallMinBytes = static_cast<std::size_t>(kStallMinBytes);
    config.stallGrace = std::chrono::milliseconds(m_stallGraceMs);
    config.untakenLimit = std::chrono::milliseconds(m_untakenLimitMs);
    config.idleBound = std::chrono::milliseconds(m_idleBoundMs);
    config.limitReply = connectionLimitReply(m_maxConnections).toStdString();
    config.closeLinger = std::chrono::milliseconds(m_lingerMs);
    // A turn budget of 0 leaves the engine's own default in place.
    if (m_turnBudget > 0) config.turnBudget = static_cast<std::size_t>(m_turnBudget);
    config.failsafeReply = failsafeReply().toStdString();
    config.peerDiagnostics = m_peerDiagnostics;

    // Every callback runs on the proxy thread.
    TcpProxyEvents events;
    events.listening = [this](std::uint16_t port) { onListening(port); };
    events.listenerFailed = [this](const std::string& error) { onListenerFailed(QString::fromStdString(error)); };
    // Connections and first chunks are gathered on the proxy thread and
    // handed to the main thread once per wake-up of the proxy's loop, after
    // that turn's bytes are on their way: a burst of connections wakes the
    // main thread once, and the model name is read there, off the relay path.
    events.accepted = [this](bool counted) {
        if (!counted) return;  // this application's own latency probe
        std::lock_guard<std::mutex> lock(m_handOver.mutex);
        ++m_handOver.requests;
    };
    events.firstChunk = [this](std::string_view chunk) {
        std::lock_guard<std::mutex> lock(m_handOver.mutex);
        // Replaces any chunk not yet taken.
        m_handOver.firstChunk.assign(chunk);
        m_handOver.hasFirstChunk = true;
    };
    events.settled = [this] {
        {
            std::lock_guard<std::mutex> lock(m_handOver.mutex);
            // No second call is queued while one is pending, and a turn that gathered nothing does
            // not wake the main thread.
            if (m_handOver.posted || (m_handOver.requests == 0 && !m_handOver.hasFirstChunk)) return;
            m_handOver.posted = true;
        }
        // Queued to this object's thread, so takeHandOver runs on the main thread.
        QMetaObject::invokeMethod(this, [this] { takeHandOver(); }, Qt::QueuedConnection);
    };
    events.inboundReadError = [this](const std::string& error) {
        say(QStringLiteral("❌ Inbound connection read error: ") + QString::fromStdString(error));
    };
    events.upstreamUnavailable = [this](const std::string& error) {
        say(QStringLiteral("❌ Local Ollama (11434) is offline or unavailable: ") + QString::fromStdString(error));
    };
    events.forwardFailed = [this](const std::string& error) {
        say(QStringLiteral("❌ Failed to forward data to Ollama: ") + QString::fromStdString(error));
    };
    m_engine = std::make_unique<TcpProxyEngine>(std::move(config), std::move(events));
}

void LocalAPIProxyService::startProxy(quint16 port) {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Starting also blocks a second start while the listener is still coming up.
        if (m_state == State::Running || m_state == State::Starting) return;
    }
    // Port 0 is exempt because it asks for an ephemeral port.
    if (port != 0 && port == m_upstreamPort) {
        // Listening on the server's own port would relay to itself until the
        // descriptors run out.
        say(QStringLiteral("❌ Failed to bind local proxy: port %1 is the local model server's own port")
                .arg(port));
        return;
    }
    ensureEngine();
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Starting must be in place before listen, because onListening ignores a report unless it
        // finds Starting.
        m_state = State::Starting;
    }
    // A listen error returns the state to Stopped, so a later start can retry.
    if (const auto error = m_engine->listen(port)) {
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_state = State::Stopped;
        }
        say(QStringLiteral("❌ Failed to bind local proxy: ") + QString::fromStdString(*error));
    }
}

void LocalAPIProxyService::onListening(quint16 port) {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // A listening report that arrives after a stop or a failure is dropped.
        if (m_state != State::Starting) return;
        m_state = State::Running;
    }
    // The line first: whoever sees the proxy running finds it already said.
    say(QStringLiteral("🚀 Local API Proxy listening on port ") + QString::number(port));
    // Queued so m_isRunning is written only on the main thread.
    QMetaObject::invokeMethod(this, [this] { setIsRunning(true); }, Qt::QueuedConnection);
}

void LocalAPIProxyService::onListenerFailed(const QString& error) {
    say(QStringLiteral("❌ Proxy failed to start: ") + error);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // A listener that fails while running is stopped by stopProxy below. One that fails while
        // starting becomes Failed, which stopProxy leaves as it is and which does not block a
        // later startProxy.
        if (m_state == State::Starting) m_state = State::Failed;
    }
    stopProxy();
}

void LocalAPIProxyService::stopProxy() {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Stopped, Starting and Failed all return here, which gives the single "stopped" line.
        if (m_state != State::Running) return;
        m_state = State::Stopped;
    }
    // Only the listener closes here.
    if (m_engine) m_engine->closeListener();
    // Queued so the main thread resets isRunning and shows "None" as the routed model.
    QMetaObject::invokeMethod(
        this,
        [this] {
            setIsRunning(false);
            setLastRoutedModel(kNone);
        },
        Qt::QueuedConnection);
    say(QStringLiteral("🛑 Local API Proxy stopped"));
}

}  // namespace vigil
