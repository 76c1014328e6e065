/*
 * Tests the code that finds the container engine's Unix socket, sends it an HTTP GET and reads
 * back the reply. Most tests start a FakeContainerEngine, which listens on a socket of its own.
 * Before each call they tell it what to serve: a JSON container list, exact raw bytes, silence, or
 * an oversized body. They then build a UnixSocketContainerEngine on the fake's socketPath and
 * check the outcome, status, body and error of the returned ContainerEngineReply. The last test
 * calls parseHttpReply directly with whole or partial replies, plus a flag saying whether the
 * connection has ended.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/container_engine.h"
#include "support/fake_container_engine.h"

using vigil::ContainerEngine;
using vigil::ContainerEngineReply;
using vigil::HttpReplyParse;
using vigil::UnixSocketContainerEngine;
using vigil::parseHttpReply;
using vigil::test::FakeContainerEngine;
using Outcome = ContainerEngineReply::Outcome;

namespace {

TEST(ContainerEngineSocket, FollowsDockerHostOnlyWhenItNamesAUnixSocket) {
    const struct {
        const char* dockerHost;
        const char* expected;
    } cases[] = {
        {"", "/var/run/docker.sock"},
        {"unix:///run/user/1000/docker.sock", "/run/user/1000/docker.sock"},
        {"unix://relative/docker.sock", "/var/run/docker.sock"},
        {"unix://", "/var/run/docker.sock"},
        {"tcp://127.0.0.1:2375", "/var/run/docker.sock"},
        {"ssh://me@host", "/var/run/docker.sock"},
        {"/run/docker.sock", "/var/run/docker.sock"},
    };
    // Streaming the input value into the failure message shows which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(ContainerEngine::socketPathFor(QByteArray(c.dockerHost)), QString::fromUtf8(c.expected)) << c.dockerHost;
}

TEST(ContainerEngineSocket, AsksTheEngineForTheContainerListOverHttp) {
    FakeContainerEngine engine;
    ASSERT_TRUE(engine.start());
    // The list holds one container with an id and one name, and it is served as the body of a 200
    // reply.
    const QByteArray list = "[" + FakeContainerEngine::container(QStringLiteral("0a1b2c3d4e5f"), {"/my-chroma"}) + "]";
    engine.setContainersJson(list);
    const ContainerEngineReply reply = UnixSocketContainerEngine(engine.socketPath()).listContainers();
    EXPECT_EQ(reply.outcome, Outcome::Answered) << reply.error.toStdString();
    EXPECT_EQ(reply.httpStatus, 200);
    EXPECT_EQ(reply.body, list);
    // A count of exactly one shows that listContainers sent a single request to the engine.
    EXPECT_EQ(engine.requestCount(), 1);
    EXPECT_TRUE(engine.lastRequest().startsWith("GET /containers/json HTTP/1.1\r\n")) << engine.lastRequest().toStdString();
    // The request line must name the containers endpoint in HTTP/1.1 form, and that version
    // requires a Host header.
    EXPECT_TRUE(engine.lastRequest().contains("\r\nHost: ")) << "HTTP/1.1 needs a Host header";
}

// setRawReply makes the fake send these exact bytes, so each framing the reader must handle can be
// tried against the real socket code.
TEST(ContainerEngineSocket, RepliesAreReadWhateverTheirFraming) {
    FakeContainerEngine engine;
    ASSERT_TRUE(engine.start());
    const QByteArray body = "[" + FakeContainerEngine::container(QStringLiteral("ab12"), {"/qdrant"}) + "]";
    const struct {
        const char* label;
        QByteArray raw;
        Outcome outcome;
        int status;
        QByteArray body;
    } cases[] = {
        {"chunked", FakeContainerEngine::chunkedReply(body, 7), Outcome::Answered, 200, body},
        {"no length, ends at the close", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body,
         Outcome::Answered, 200, body},
        {"an error status", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\n\r\n{}", Outcome::Answered, 500, "{}"},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n[]", Outcome::Failed, 0, ""},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", Outcome::Failed, 0, ""},
        {"nothing", "", Outcome::Failed, 0, ""},
    };
    // A 500 reply is still Answered: the outcome records that the engine spoke valid HTTP, and the
    // status is reported separately. Every Failed row expects status 0 and an empty body, even
    // "cut short", whose header promised 900 bytes but carried 2 before the close.
    for (const auto& c : cases) {
        engine.setRawReply(c.raw);
        const ContainerEngineReply reply = UnixSocketContainerEngine(engine.socketPath()).listContainers();
        EXPECT_EQ(reply.outcome, c.outcome) << c.label;
        EXPECT_EQ(reply.httpStatus, c.status) << c.label;
        EXPECT_EQ(reply.body, c.body) << c.label;
    }
}

// The third and fourth arguments of get bound the wait and the reply size, as the "timed out" and
// "reply too large" errors show.
TEST(ContainerEngineSocket, ASilentOrFloodingEngineIsLeftBehind) {
    FakeContainerEngine engine;
    ASSERT_TRUE(engine.start());
    engine.setSilent(true);
    // A silent engine accepts the connection but never writes, so only the 200 limit ends the
    // call.
    ContainerEngineReply reply = UnixSocketContainerEngine::get(engine.socketPath(), "/containers/json", 200, 1024);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    EXPECT_EQ(reply.error, QStringLiteral("timed out"));

    engine.setSilent(false);
    // The 5002-byte body is valid JSON, but it exceeds the 1024 cap. The longer 1000 wait makes
    // the size cap, not the clock, the limit that fails.
    engine.setContainersJson(QByteArray(5000, ' ') + "[]");
    reply = UnixSocketContainerEngine::get(engine.socketPath(), "/containers/json", 1000, 1024);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    EXPECT_EQ(reply.error, QStringLiteral("reply too large"));
}

// NoEngine is kept apart from Failed, which the tests above give when something is listening but
// its reply is unusable.
TEST(ContainerEngineSocket, NoSocketOrNobodyListeningMeansNoEngine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A socket file left behind by an engine that has stopped.
    const QString stale = dir.path() + QStringLiteral("/stale.sock");
    {
        // Binding creates the socket file on disk. Closing it without ever listening leaves a file
        // that nobody accepts connections on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, stale.toLocal8Bit().constData());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    // The three paths are a missing file, a socket file with no listener, and a file in a folder
    // that does not exist.
    for (const QString& path : {dir.path() + QStringLiteral("/missing.sock"), stale,
                                dir.path() + QStringLiteral("/missing/folder/docker.sock")}) {
        const ContainerEngineReply reply = UnixSocketContainerEngine(path).listContainers();
        EXPECT_EQ(reply.outcome, Outcome::NoEngine) << path.toStdString() << ": " << reply.error.toStdString();
    }
}

// The flag passed with each reply says whether the connection has closed. A reply that depends on
// the close (no length, or an unfinished chunk or header) stays Incomplete until that flag is set;
// then it becomes Complete or Malformed. A Content-Length, whose name is matched in any case, ends
// the body even when more bytes follow. Two Content-Length headers with different values, a
// negative length, a non-hex chunk size, chunk data not followed by CRLF, a 100 status, a header
// line without a colon and a non-numeric status are all Malformed. Chunk extensions such as ";x=y"
// are skipped.
TEST(HttpReplyReader, KnowsWhenAReplyIsWhole) {
    using State = HttpReplyParse::State;
    const struct {
        const char* raw;
        bool ended;
        State state;
        const char* body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", false, State::Complete, "[]"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[", false, State::Incomplete, ""},
        {"HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\n[]extra", false, State::Complete, "[]"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n[]", false, State::Malformed, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, State::Malformed, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n[\r\n1;x=y\r\n]\r\n0\r\n\r\n", false, State::Complete, "[]"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n[\r\n", false, State::Incomplete, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n[\r\n", true, State::Malformed, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::Malformed, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]xx", false, State::Malformed, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", true, State::Complete, ""},
        {"HTTP/1.1 200 OK\r\n\r\n[]", false, State::Incomplete, ""},
        {"HTTP/1.1 200 OK\r\n\r\n[]", true, State::Complete, "[]"},
        {"HTTP/1.1 204 No Content\r\n\r\n", false, State::Complete, ""},
        {"HTTP/1.1 100 Continue\r\n\r\n", false, State::Malformed, ""},
        {"HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", false, State::Malformed, ""},
        {"HTTP/1.1 2x0 OK\r\n\r\n", true, State::Malformed, ""},
        {"HTTP/1.1 200 OK\r\nContent-Le", false, State::Incomplete, ""},
        {"HTTP/1.1 200 OK\r\nContent-Le", true, State::Malformed, ""},
    };
    for (const auto& c : cases) {
        const HttpReplyParse parsed = parseHttpReply(QByteArray(c.raw), c.ended);
        EXPECT_EQ(parsed.state, c.state) << c.raw;
        // The body is compared only for Complete rows, because the other rows expect nothing of
        // it.
        if (c.state == State::Complete) EXPECT_EQ(parsed.body, QByteArray(c.body)) << c.raw;
    }
}

}  // namespace
