/*
 * Runs PublicIPFetcher against a loopback HTTP server, whose address reaches the fetcher through
 * VIGILOMETER_PUBLIC_IP_URL. The tests check which replies emit fetched with the body and which
 * emit failed. CannedServer answers each request whose headers have ended with one fixed response
 * and then closes the connection. Progress happens only while waitUntil runs the event loop.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "services/PublicIPFetcher.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

// A loopback HTTP server answering every request with one canned reply.
class CannedServer : public QTcpServer {
public:
    explicit CannedServer(QByteArray reply) : m_reply(std::move(reply)) {
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* s = nextPendingConnection()) {
                ++requests;
                connect(s, &QTcpSocket::readyRead, s, [this, s]() {
                    // Replies only once a read contains the blank line that ends the request
                    // headers.
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    s->write(m_reply);
                    s->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free port; url() reads it back with serverPort().
        listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }
    int requests = 0;

private:
    QByteArray m_reply;
};

QByteArray http(int status, const QByteArray& body) {
    // Status line, plain-text type, a Content-Length equal to the body size and Connection: close,
    // then the body.
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

TEST(PublicIPFetcher, ReplyTextOrFailure) {
    struct Case {
        const char* what;
        QByteArray reply;
        std::optional<QString> address;
    };
    // A 200 body is passed on verbatim, newline included. 256 bytes is accepted and 300 fails, as
    // do an error status and a non-UTF-8 body.
    const Case cases[] = {
        {"kept unchanged, line break included", http(200, "203.0.113.7\n"), QStringLiteral("203.0.113.7\n")},
        {"an HTTP error status fails", http(503, "busy"), std::nullopt},
        {"more than 256 bytes fails", http(200, QByteArray(300, 'a')), std::nullopt},
        {"exactly 256 bytes is fine", http(200, QByteArray(256, 'b')), QString(256, QLatin1Char('b'))},
        {"not UTF-8 fails", http(200, "\xff\xfe"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server(c.reply);
        ASSERT_TRUE(server.isListening());
        qputenv("VIGILOMETER_PUBLIC_IP_URL", server.url().toUtf8());
        PublicIPFetcher fetcher;
        QSignalSpy ok(&fetcher, &PublicIPFetcher::fetched);
        QSignalSpy bad(&fetcher, &PublicIPFetcher::failed);
        ASSERT_TRUE(fetcher.start());
        EXPECT_FALSE(fetcher.start());  // one request at a time
        // Pumps events for up to 5 s until either signal fires. After that no request is in flight
        // and exactly one reached the server.
        ASSERT_TRUE(vigil::test::waitUntil([&] { return ok.count() + bad.count() > 0; }, 5000));
        EXPECT_FALSE(fetcher.inFlight());
        EXPECT_EQ(server.requests, 1);
        if (c.address) {
            ASSERT_EQ(ok.count(), 1);
            EXPECT_EQ(ok.at(0).at(0).toString(), *c.address);
        } else {
            EXPECT_EQ(bad.count(), 1);
        }
    }
    // Sets the service address back to empty, as the test main leaves it for other tests.
    qputenv("VIGILOMETER_PUBLIC_IP_URL", "");
}

TEST(PublicIPFetcher, NoServiceMeansNoRequest) {
    // The test main sets an empty service address.
    EXPECT_TRUE(PublicIPFetcher::serviceUrl().isEmpty());
    PublicIPFetcher fetcher;
    EXPECT_FALSE(fetcher.start());
    // The request timeout is fixed at 10000 ms.
    EXPECT_EQ(PublicIPFetcher::timeoutMs(), 10000);
}
