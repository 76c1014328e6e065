/*
 * Runs the public-address request. start issues one uncached GET with a transfer timeout, the
 * readyRead handler collects the body up to 256 bytes, and finish turns the ended reply into
 * fetched or failed. m_reply marks the one request in flight, and handlers of any other reply
 * ignore it.
 */
#include "services/PublicIPFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include "core/settings.h"

namespace vigil {

PublicIPFetcher::PublicIPFetcher(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {}

QUrl PublicIPFetcher::serviceUrl() {
    if (qEnvironmentVariableIsSet("VIGILOMETER_PUBLIC_IP_URL"))
        return QUrl(qEnvironmentVariable("VIGILOMETER_PUBLIC_IP_URL"));
    return QUrl(Settings::shared().stringValue(SettingKeys::PublicIPServiceURL));
}

// A zero or negative setting becomes 1, so the value handed to the request is at least 1 ms.
int PublicIPFetcher::timeoutMs() { return qMax(1, Settings::shared().intValue(SettingKeys::PublicIPTimeoutMs)); }

bool PublicIPFetcher::start() {
    if (inFlight()) return false;
    const QUrl url = serviceUrl();
    // An empty or malformed address returns false before the previous body is cleared.
    if (url.isEmpty() || !url.isValid()) return false;

    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_body.clear();
    m_oversize = false;
    QNetworkReply* reply = m_manager->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
        if (reply != m_reply) return;
        const QByteArray chunk = reply->readAll();
        // With 200 bytes held and a 100-byte chunk, 300 > 256, so m_oversize is set and the reply
        // is aborted; the finished handler then reports failure.
        if (m_body.size() + chunk.size() > kMaxReplyBytes) {
            m_oversize = true;
            reply->abort();
            return;
        }
        m_body += chunk;
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        if (reply == m_reply) finish();
        // deleteLater runs for every reply, whether it is the current one or a stale one.
        reply->deleteLater();
    });
    return true;
}

void PublicIPFetcher::finish() {
    QNetworkReply* reply = m_reply;
    // m_reply is cleared first, so inFlight is already false when fetched or failed is emitted and
    // a handler can start the next request.
    m_reply.clear();
    if (!m_oversize) {
        const QByteArray rest = reply->readAll();
        if (m_body.size() + rest.size() > kMaxReplyBytes) m_oversize = true;
        else m_body += rest;
    }
    // A reply without an HTTP status reads as 0 and fails the 200–299 check.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_oversize || reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        emit failed();
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(m_body);
    if (decoder.hasError()) {
        emit failed();
        return;
    }
    emit fetched(text);
}

}  // namespace vigil
