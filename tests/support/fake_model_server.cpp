/*
 * Mimics a model runtime's HTTP API on localhost, driven by the Qt event loop, with built-in
 * /api/ps and /api/generate endpoints. Each connection gets a byte buffer and an index;
 * onReadyRead splits complete requests out of the buffer, records them and passes each to
 * handle(). handle() takes the next script, from the per-path queue first, then the general queue,
 * then the persistent one, and refuses, stays silent, delays, cuts a reply short, sends a fixed
 * reply or falls through to the built-in endpoints. A socket is treated as open only while it is
 * in m_buffers, so each path that closes one removes it there first.
 */
#include "support/fake_model_server.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vigil::test {

namespace {

// Used only for the status line; any unlisted code gets the generic phrase "Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Produces a compact JSON object with a single error member holding the message.
QByteArray errorBody(const QString& message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact);
}

}  // namespace

// Prints the instant as wall-clock time at the given offset with nine fraction digits and a
// numeric offset: 3600 gives "+01:00", -19800 gives "-05:30", and 0 gives "Z".
QString serverDateTimeText(const QDateTime& utc, int offsetSeconds) {
    // addSecs only shifts the clock fields while the value stays UTC, so toString prints the
    // shifted local time rather than converting zones.
    const QDateTime local = utc.toUTC().addSecs(offsetSeconds);
    const QString base = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    // Nanosecond digits: the milliseconds, then six more digits.
    const QString fraction = QStringLiteral("%1%2").arg(local.time().msec(), 3, 10, QLatin1Char('0')).arg(QStringLiteral("426517"));
    // Hours and minutes come from the absolute value so the sign is printed once, in front.
    const int abs = std::abs(offsetSeconds);
    const QString offset = offsetSeconds == 0
                               ? QStringLiteral("Z")
                               : QStringLiteral("%1%2:%3")
                                     .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                     .arg(abs / 3600, 2, 10, QLatin1Char('0'))
                                     .arg((abs % 3600) / 60, 2, 10, QLatin1Char('0'));
    return base + QLatin1Char('.') + fraction + offset;
}

FakeModelServer::FakeModelServer(QObject* parent) : QObject(parent) {}

FakeModelServer::~FakeModelServer() { stop(); }

// A second start keeps the existing listener and port; port 0 lets the system choose, and the real
// port is read back afterwards.
bool FakeModelServer::start(quint16 port) {
    if (m_server) return true;
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &FakeModelServer::onNewConnection);
    return true;
}

void FakeModelServer::stop() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // Keys are copied first because aborting a socket can emit disconnected, whose handler removes
    // entries from m_buffers.
    const auto sockets = m_buffers.keys();
    for (QTcpSocket* s : sockets) {
        s->abort();
        s->deleteLater();
    }
    m_buffers.clear();
    m_connectionIndex.clear();
}

QUrl FakeModelServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

// Binds to port 0 to obtain a free port, then closes it, so nothing is listening there afterwards;
// if the bind fails it returns 1.
quint16 FakeModelServer::unusedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 1;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

FakeModel FakeModelServer::sampleLlama() {
    FakeModel m;
    m.name = QStringLiteral("llama3:8b");
    m.size = 4661224816LL;
    m.parameterSize = QStringLiteral("8.0B");
    m.quantization = QStringLiteral("Q4_0");
    // Expiry is relative to the moment the sample is built, four minutes ahead here and five for
    // the other sample.
    m.expiresAt = QDateTime::currentDateTimeUtc().addSecs(240);
    return m;
}

FakeModel FakeModelServer::sampleDeepseek() {
    FakeModel m;
    m.name = QStringLiteral("deepseek-coder:6.7b");
    m.size = 4724464640LL;
    m.parameterSize = QStringLiteral("7B");
    m.quantization = QStringLiteral("Q4_K_M");
    m.expiresAt = QDateTime::currentDateTimeUtc().addSecs(300);
    return m;
}

QList<RecordedHttpRequest> FakeModelServer::requestsTo(const QByteArray& path) const {
    QList<RecordedHttpRequest> out;
    for (const auto& r : m_requests)
        if (r.path == path) out.append(r);
    return out;
}

QByteArray FakeModelServer::psBody() const {
    QJsonArray models;
    for (const FakeModel& m : m_models) {
        // The digest is the SHA-256 hex of the name, so it stays the same for a name from run to
        // run.
        const QByteArray digest = QCryptographicHash::hash(m.name.toUtf8(), QCryptographicHash::Sha256).toHex();
        QJsonObject details{
            {QStringLiteral("parent_model"), QString()},
            {QStringLiteral("format"), m.format},
            {QStringLiteral("family"), m.family},
            {QStringLiteral("families"), QJsonArray{m.family}},
            {QStringLiteral("parameter_size"), m.parameterSize},
            {QStringLiteral("quantization_level"), m.quantization},
        };
        QJsonObject entry{
            {QStringLiteral("name"), m.name},
            {QStringLiteral("model"), m.name},
            {QStringLiteral("size"), m.size},
            {QStringLiteral("digest"), QString::fromLatin1(digest)},
            {QStringLiteral("details"), details},
            {QStringLiteral("size_vram"), m.size},
        };
        // expires_at is written only when an expiry is set, using the model's own UTC offset.
        if (m.expiresAt) entry.insert(QStringLiteral("expires_at"), serverDateTimeText(*m.expiresAt, m.utcOffsetSeconds));
        models.append(entry);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("models"), models}}).toJson(QJsonDocument::Compact);
}

void FakeModelServer::onNewConnection() {
    // Drains every pending connection; each one gets an empty buffer and the next connection
    // number.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        m_connectionIndex.insert(socket, m_connectionCount++);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // On disconnect the socket leaves both maps, which marks it closed for onReadyRead and for
        // delayed answers.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_connectionIndex.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeModelServer::onReadyRead(QTcpSocket* socket) {
    // Data arriving on a socket that has already been dropped is ignored.
    if (!m_buffers.contains(socket)) return;
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Loops so that several requests arriving in one read are each handled in turn.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        // Lines are split at newline and trimmed, which also removes the carriage return of each
        // CRLF line ending.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedHttpRequest request;
        request.connectionIndex = m_connectionIndex.value(socket);
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or with an empty name before it, are skipped; header names
            // are stored in lower case.
            if (colon <= 0) continue;
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With no Content-Length the body length is 0; a head ending at 100 with length 20 needs
        // 124 buffered bytes before the request is taken.
        if (buffer.size() < headerEnd + 4 + length) return;  // body not complete yet
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        m_requests.append(request);
        handle(socket, request);
        // handle() may have dropped the socket, through Refuse or after a Connection: close reply.
        if (!m_buffers.contains(socket)) return;  // closed while answering
    }
}

// The query string is removed before the per-path lookup; queued scripts are used up one by one,
// while the persistent script is never consumed.
ServerScript FakeModelServer::nextScript(const QByteArray& path) {
    QByteArray plainPath = path;
    const qsizetype q = plainPath.indexOf('?');
    if (q >= 0) plainPath.truncate(q);
    auto it = m_pathQueues.find(plainPath);
    if (it != m_pathQueues.end() && !it->empty()) {
        ServerScript s = it->front();
        it->pop_front();
        return s;
    }
    if (!m_queue.empty()) {
        ServerScript s = m_queue.front();
        m_queue.pop_front();
        return s;
    }
    return m_persistent;
}

void FakeModelServer::handle(QTcpSocket* socket, const RecordedHttpRequest& request) {
    const ServerScript script = nextScript(request.path);
    switch (script.kind) {
    // Refuse drops the connection without any reply.
    case ServerScript::Kind::Refuse:
        m_buffers.remove(socket);
        m_connectionIndex.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    // Silent records the request but never answers and leaves the connection open.
    case ServerScript::Kind::Silent:
        return;
    default:
        break;
    }
    if (script.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        // The guard covers a socket that was deleted while waiting, and the m_buffers check covers
        // one that was dropped but not yet deleted.
        QTimer::singleShot(script.delayMs, this, [this, guard, request, script] {
            if (guard && m_buffers.contains(guard.data())) answer(guard.data(), request, script);
        });
        return;
    }
    answer(socket, request, script);
}

// Answers only for a listed model; a numeric keep_alive of 0 also removes it, so /api/ps stops
// listing it, and an unknown name gives 404.
QByteArray FakeModelServer::generateReply(const QByteArray& requestBody, int& status) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(requestBody, &error);
    // A body that is not valid JSON, or is JSON but not an object, gets 400.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        status = 400;
        return errorBody(QStringLiteral("invalid request body"));
    }
    const QString name = doc.object().value(QStringLiteral("model")).toString();
    for (qsizetype i = 0; i < m_models.size(); ++i) {
        if (m_models[i].name != name) continue;
        const QJsonValue keepAlive = doc.object().value(QStringLiteral("keep_alive"));
        if (keepAlive.isDouble() && keepAlive.toDouble() == 0) m_models.removeAt(i);
        status = 200;
        return QJsonDocument(QJsonObject{{QStringLiteral("model"), name},
                                         {QStringLiteral("created_at"),
                                          serverDateTimeText(QDateTime::currentDateTimeUtc(), 0)},
                                         {QStringLiteral("response"), QString()},
                                         {QStringLiteral("done"), true},
                                         {QStringLiteral("done_reason"), QStringLiteral("unload")}})
            .toJson(QJsonDocument::Compact);
    }
    status = 404;
    return errorBody(QStringLiteral("model '%1' not found").arg(name));
}

void FakeModelServer::answer(QTcpSocket* socket, const RecordedHttpRequest& request, const ServerScript& script) {
    // The connection is kept open unless the server is set to close after each reply or the client
    // sent Connection: close, compared case-insensitively.
    const bool keepAlive = !m_closeAfterReply && request.headers.value("connection").toLower() != "close";
    if (script.kind == ServerScript::Kind::Reply) {
        writeReply(socket, script.status, script.contentType, script.body, keepAlive);
        return;
    }
    // CutShort announces the full body length but sends only the first cutAfterBytes bytes and
    // then disconnects, so the client sees a truncated body.
    if (script.kind == ServerScript::Kind::CutShort) {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + script.contentType +
                          "\r\nContent-Length: " + QByteArray::number(script.body.size()) + "\r\n\r\n";
        socket->write(head + script.body.left(script.cutAfterBytes));
        socket->flush();
        m_buffers.remove(socket);
        m_connectionIndex.remove(socket);
        socket->disconnectFromHost();
        return;
    }
    // The built-in behaviour of the two endpoints.
    QByteArray plainPath = request.path;
    const qsizetype q = plainPath.indexOf('?');
    if (q >= 0) plainPath.truncate(q);
    // Each built-in endpoint accepts a single method: GET for /api/ps and POST for /api/generate;
    // any other method gets 405.
    if (plainPath == "/api/ps") {
        if (request.method != "GET") {
            writeReply(socket, 405, "text/plain", "405 method not allowed", keepAlive);
            return;
        }
        writeReply(socket, 200, script.contentType, psBody(), keepAlive);
        return;
    }
    if (plainPath == "/api/generate") {
        if (request.method != "POST") {
            writeReply(socket, 405, "text/plain", "405 method not allowed", keepAlive);
            return;
        }
        int status = 200;
        const QByteArray body = generateReply(request.body, status);
        writeReply(socket, status, script.contentType, body, keepAlive);
        return;
    }
    // Any other path gets 404.
    writeReply(socket, 404, "text/plain; charset=utf-8", "404 page not found", keepAlive);
}

void FakeModelServer::writeReply(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                                 bool keepAlive) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Date: " + QDateTime::currentDateTimeUtc().toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1() + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    socket->write(out);
    socket->flush();
    // Dropping the socket from the maps before disconnecting stops the onReadyRead loop from
    // reading further requests on it.
    if (!keepAlive) {
        m_buffers.remove(socket);
        m_connectionIndex.remove(socket);
        socket->disconnectFromHost();
    }
}

}  // namespace vigil::test
