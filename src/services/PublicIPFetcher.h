#pragma once
// Fetches the machine's public address from an echo service (HTTPS GET,
// plain-text reply). At most one request is in flight.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace vigil {

class PublicIPFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxReplyBytes = 256;

    explicit PublicIPFetcher(QObject* parent = nullptr);

    // The echo service: $VIGILOMETER_PUBLIC_IP_URL when set (even empty),
    // else the "publicIPServiceURL" setting. Empty means no request is made.
    static QUrl serviceUrl();
    // The "publicIPTimeoutMs" setting (at least 1 ms).
    static int timeoutMs();

    // Starts a request unless one is in flight or no service is set.
    // Returns true when a request was started.
    bool start();
    bool inFlight() const { return !m_reply.isNull(); }

signals:
    // The reply body as text, unchanged (at most 256 bytes of UTF-8).
    void fetched(const QString& address);
    // The request failed (transport, HTTP status, oversize or non-UTF-8 reply).
    void failed();

private:
    void finish();

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    bool m_oversize = false;
};

}  // namespace vigil
