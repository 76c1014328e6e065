#include "platform/model_server_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

#include "core/main_thread.h"

namespace vigil {

namespace {

// Qt reports HTTP error statuses as reply errors too (400 and 418 as protocol
// errors, 407 as a proxy error, the others as content or server errors). When
// a status line was read, only the connection-level errors (codes below 100:
// refused, closed early, timed out, cancelled, too many redirects) mean that
// no complete HTTP reply arrived.
bool isHttpStatusError(QNetworkReply::NetworkError e) { return static_cast<int>(e) >= 100; }

}  // namespace

ModelServerClient::ModelServerClient(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {
    // Traffic to the loopback server must never be sent to a configured proxy.
    m_network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

QByteArray ModelServerClient::unloadBody(const QString& modelName) {
    QJsonObject body;
    body.insert(QStringLiteral("model"), modelName);
    body.insert(QStringLiteral("keep_alive"), 0);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void ModelServerClient::fetchLoadedModels(Handler handler) {
    send(QStringLiteral("GET"), QStringLiteral("/api/ps"), {}, m_listTimeoutMs, std::move(handler));
}

void ModelServerClient::requestUnload(const QString& modelName, Handler handler) {
    send(QStringLiteral("POST"), QStringLiteral("/api/generate"), unloadBody(modelName), m_unloadTimeoutMs,
         std::move(handler));
}

void ModelServerClient::send(const QString& method, const QString& path, const QByteArray& body, int timeoutMs,
                             Handler handler) {
    QUrl url = m_baseUrl;
    url.setPath(path);
    QNetworkRequest request(url);
    if (method == QLatin1String("POST"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    QNetworkReply* reply = method == QLatin1String("POST") ? m_network->post(request, body) : m_network->get(request);

    // One deadline for the whole exchange: connecting, waiting and reading.
    // A delayed call like any other (dropped with the reply), so that a test
    // clock can bring it on.
    auto timedOut = std::make_shared<bool>(false);
    runAfter(timeoutMs, reply, [reply, timedOut] {
        if (reply->isFinished()) return;
        *timedOut = true;
        reply->abort();
    });

    connect(reply, &QNetworkReply::finished, this, [reply, timedOut, handler = std::move(handler)] {
        reply->deleteLater();
        HttpOutcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto error = reply->error();
        if (*timedOut) {
            outcome.errorString = QStringLiteral("The request timed out.");
        } else if (status.isValid() && (error == QNetworkReply::NoError || isHttpStatusError(error))) {
            outcome.transportOk = true;
            outcome.statusCode = status.toInt();
            outcome.body = reply->readAll();
        } else {
            outcome.errorString = reply->errorString();
        }
        if (handler) handler(outcome);
    });
}

}  // namespace vigil
