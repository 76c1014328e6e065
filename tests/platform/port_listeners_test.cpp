/*
 * Checks processListensOnPort against a fake proc tree in a temporary folder and against a real
 * loopback server. A pid counts as listening on a port only when one of its fd links names a
 * socket inode, and that inode sits in a listening row of its net/tcp or net/tcp6 table with that
 * local port. The fake tables follow the kernel's text layout: hex ends and state, then the inode
 * after uid and timeout.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/port_listeners.h"

using namespace vigil;

namespace {
// Rows 0 and 2 are in state 0A, which the kernel uses for listening. Row 1 is state 01, an
// established connection, so inode 556 holds local port 0x1538 (5432) without listening on it.
const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 555 1 0 100 0 0 10 0\n"
    "   1: 0100007F:1538 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 556 1 0 20 4 30 10 -1\n"
    "   2: 00000000:1F40 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 557 1 0 100 0 0 10 0\n";
const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:2CAA 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 777 1 0 100 0 0 10 0\n";

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}
}  // namespace

TEST(PortListeners, APidListensOnAPortOnlyThroughItsOwnListeningSocket) {
    QTemporaryDir root;
    // Process 4242 holds sockets 555 (listening on 3000), 556 (a connection
    // from 5432) and 777 (listening on 11434 over IPv6); 557 listens on 8000
    // but belongs to another process.
    write(root.path() + "/4242/net/tcp", kTcp);
    write(root.path() + "/4242/net/tcp6", kTcp6);
    QDir().mkpath(root.path() + "/4242/fd");
    ASSERT_EQ(::symlink("socket:[555]", QFile::encodeName(root.path() + "/4242/fd/3").constData()), 0);
    ASSERT_EQ(::symlink("socket:[556]", QFile::encodeName(root.path() + "/4242/fd/4").constData()), 0);
    ASSERT_EQ(::symlink("socket:[777]", QFile::encodeName(root.path() + "/4242/fd/5").constData()), 0);
    // A descriptor that is not a socket is included, so links that name no socket inode must be
    // passed over.
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(root.path() + "/4242/fd/0").constData()), 0);

    struct Case {
        qint32 pid;
        qint64 port;
        bool listens;
    };
    // Ports outside 1 to 65535 and pids of zero or below give false whatever sockets exist.
    const Case cases[] = {
        {4242, 3000, true},   {4242, 11434, true}, {4242, 5432, false},  // established, not listening
        {4242, 8000, false},  // another process's socket
        {4242, 3001, false},  {4243, 3000, false},  // no such process
        {4242, 0, false},     {4242, 70000, false}, {0, 3000, false},  {-1, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pid << ":" << c.port);
        // The third argument points the lookup at the fake tree under root instead of the system's
        // own.
        EXPECT_EQ(processListensOnPort(c.pid, c.port, root.path()), c.listens);
    }
}

TEST(PortListeners, ThisProcessListeningOnLoopback) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const qint32 self = qint32(QCoreApplication::applicationPid());
    const qint64 port = server.serverPort();
    // Port 0 let the system pick a free port, which serverPort reports; with no root given the
    // system's own tree is read.
    EXPECT_TRUE(processListensOnPort(self, port));
    server.close();
    // Once closed the socket leaves the table, so the same pid and port no longer match.
    EXPECT_FALSE(processListensOnPort(self, port));
}
