// The TCP socket table read from /proc: on a fixture tree, and side by side
// with the open-files tool on this test's own loopback sockets.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/workspace_parsers.h"
#include "platform/socket_table.h"
#include "services/NetworkReadings.h"
#include "support/fake_proc_net.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

using FakeProc = test::FakeProcNet;
// One row in the kernel's tcp table layout: slot, local and remote hex address:port, a state code
// (01 established, 0A listening), and the inode that holds entries point at.
QByteArray tcpLine(int sl, const char* l, const char* r, const char* st, unsigned long long inode) {
    return test::FakeProcNet::line(sl, l, r, st, inode);
}

// Flattens each row to "command pid name", so a whole table, order included, is checked in one
// expectation.
QList<QByteArray> names(const std::vector<TcpSocketRow>& rows) {
    QList<QByteArray> out;
    for (const TcpSocketRow& r : rows) out << r.command + " " + QByteArray::number(r.pid) + " " + r.name;
    return out;
}

// The rows of a tool table printed for one process, header kept.
QByteArray rowsOf(const QByteArray& table, qint64 pid) {
    QByteArray out;
    const QList<QByteArray> lines = table.split('\n');
    // Keeps the header so the result still parses as a tool table.
    if (!lines.isEmpty()) out += lines[0] + '\n';
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified collapses the padded spacing so split gives one entry per column. Column 1 is
        // PID, and lines with fewer than 9 columns are not socket rows.
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        if (columns.size() >= 9 && columns[1] == QByteArray::number(pid)) out += lines[i] + '\n';
    }
    return out;
}

// COMMAND, PID and NAME of every row (the columns the callers read), with the state.
QList<QByteArray> readColumns(const QByteArray& table) {
    QList<QByteArray> out;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines[i].simplified().split(' ');
        // Column 8 is NAME and column 9, when present, the state such as (LISTEN). Sorting removes
        // any difference in row order between the two tables.
        if (c.size() >= 9) out << c[0] + " " + c[1] + " " + c[8] + (c.size() > 9 ? " " + c[9] : QByteArray());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(TcpSocketTable, ReadsBothFilesWithTheirHoldersInProcessOrder) {
    FakeProc proc;
    proc.process(4242, "firefox-esr");
    proc.process(77, "ssh");
    proc.process(900, "node");
    proc.tcp(tcpLine(0, "0500000A:CB90", "22D8B85D:01BB", "01", 5001) +   // 10.0.0.5:52112 -> 93.184.216.34:443
             tcpLine(1, "0100007F:2CAA", "0100007F:9C40", "01", 5002) +   // loopback
             tcpLine(2, "00000000:0BB8", "00000000:0000", "0A", 5003) +   // *:3000 listening
             tcpLine(3, "0500000A:D000", "0B00000A:0016", "01", 5004));   // 10.0.0.5:53248 -> 10.0.0.11:22
    proc.tcp6(tcpLine(0, "00000000000000000000000001000000:1F40", "00000000000000000000000000000000:0000", "0A", 6001) +
              tcpLine(1, "B80D0120000000000000000005000000:C350", "B80D0120000000000000000006000000:01BB", "01", 6002));
    proc.holds(4242, 85, 5001);
    proc.holds(4242, 12, 6002);
    proc.holds(4242, 40, 5002);
    proc.holds(77, 3, 5004);
    proc.holds(900, 20, 5003);
    proc.holds(900, 21, 6001);

    TcpSocketTable table(proc.root());
    const auto established = table.read(TcpState::Established);
    ASSERT_TRUE(established.has_value());
    // Rows are ordered by pid, then by fd: 4242 holds fds 12, 40 and 85, so its IPv6 socket comes
    // first although tcp6 is a separate file. The command is cut to nine characters.
    EXPECT_EQ(names(*established), (QList<QByteArray>{
                                       "ssh 77 10.0.0.5:53248->10.0.0.11:22",
                                       "firefox-e 4242 [2001:db8::5]:50000->[2001:db8::6]:443",
                                       "firefox-e 4242 127.0.0.1:11434->127.0.0.1:40000",
                                       "firefox-e 4242 10.0.0.5:52112->93.184.216.34:443",
                                   }));
    // Row 1 is the IPv6 socket, reached through fd 12.
    EXPECT_EQ((*established)[1].fd, 12);
    EXPECT_TRUE((*established)[1].ipv6);

    const auto listening = table.read(TcpState::Listen);
    ASSERT_TRUE(listening.has_value());
    // A listener's NAME is only its local end, with * for the wildcard address.
    EXPECT_EQ(names(*listening), (QList<QByteArray>{"node 900 *:3000", "node 900 [::1]:8000"}));

    // Printed as the tool prints it, the callers' parsers read the same records.
    const QByteArray text = TcpSocketTable::toolTable(*established);
    EXPECT_TRUE(text.startsWith("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"));
    const auto connections = parseEstablishedConnections(text);
    ASSERT_TRUE(connections.has_value());
    EXPECT_EQ(*connections, (QList<ActiveConnection>{
                                {"10.0.0.5:53248->10.0.0.11:22", "ESTABLISHED", "ssh", "77"},
                                {"[2001:db8::5]:50000->[2001:db8::6]:443", "ESTABLISHED", "firefox-e", "4242"},
                                {"10.0.0.5:52112->93.184.216.34:443", "ESTABLISHED", "firefox-e", "4242"},
                            }));
    // parseListeningPorts takes the port from each listener's NAME, giving 3000 then 8000.
    const auto ports = workspace::parseListeningPorts(TcpSocketTable::toolTable(*listening));
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[0].port, 3000);
    EXPECT_EQ(ports[0].command, "node");
    EXPECT_EQ(ports[0].pid, 900);
    EXPECT_EQ(ports[1].port, 8000);
}

TEST(TcpSocketTable, SearchesOnlyForNewSocketsAndBacksOffFromHolderlessOnes) {
    FakeProc proc;
    proc.process(10, "a");
    proc.process(20, "b");
    proc.tcp(tcpLine(0, "0500000A:1000", "0B00000A:0016", "01", 100) +
             tcpLine(1, "0500000A:1001", "0B00000A:0016", "01", 200));  // 200 has no holder we can see
    proc.holds(10, 4, 100);
    TcpSocketTable table(proc.root());
    // The first read finds 100 in process 10. Socket 200 makes it search both processes and find
    // no holder.
    ASSERT_EQ(table.read(TcpState::Established)->size(), 1u);
    EXPECT_EQ(table.lastProcessesSearched(), 2);  // every process, 200 was never found

    // Known socket, holderless one not due yet: no process searched.
    ASSERT_EQ(table.read(TcpState::Established)->size(), 1u);
    EXPECT_EQ(table.lastProcessesSearched(), 0);
    // Due again after 1 read, then 2, then 4.
    table.read(TcpState::Established);
    // This third read is 200's first retry, so both processes are searched. The fourth falls
    // inside the doubled wait and searches none.
    EXPECT_EQ(table.lastProcessesSearched(), 2);
    table.read(TcpState::Established);
    EXPECT_EQ(table.lastProcessesSearched(), 0);

    // A new socket held by a process that held one before: found there first.
    proc.tcp(tcpLine(0, "0500000A:1000", "0B00000A:0016", "01", 100) +
             tcpLine(1, "0500000A:1002", "0B00000A:0017", "01", 300));
    proc.holds(10, 5, 300);
    const auto rows = table.read(TcpState::Established);
    ASSERT_EQ(rows->size(), 2u);
    // Process 10 already held socket 100, so it is searched first and found holding 300 on fd 5;
    // no other process is searched.
    EXPECT_EQ(table.lastProcessesSearched(), 1);
    EXPECT_EQ((*rows)[1].name, "10.0.0.5:4098->10.0.0.11:23");

    // A socket handed to another process: the old holder is checked and the new one found.
    proc.release(10, 5);
    // fd 5 is gone from process 10 and fd 9 of process 20 now points to 300, so the remembered
    // holder no longer has it.
    proc.holds(20, 9, 300);
    const auto moved = table.read(TcpState::Established);
    ASSERT_EQ(moved->size(), 2u);
    // Both the pid and the command follow the new holder.
    EXPECT_EQ((*moved)[1].pid, 20);
    EXPECT_EQ((*moved)[1].command, "b");

    // No table at all: nothing, so the caller can fall back to the tool.
    QFile::remove(proc.root() + "/net/tcp");
    QFile::remove(proc.root() + "/net/tcp6");
    // With both table files removed, read returns no value rather than an empty list.
    EXPECT_FALSE(table.read(TcpState::Established).has_value());
}

TEST(TcpSocketTable, ProcessNamesArePrintedAsTheToolPrintsThem) {
    // Names are cut to nine characters, and a space or tab becomes \x followed by two hex digits.
    EXPECT_EQ(TcpSocketTable::toolCommandName("firefox-esr"), "firefox-e");
    EXPECT_EQ(TcpSocketTable::toolCommandName("a b"), "a\\x20b");
    EXPECT_EQ(TcpSocketTable::toolCommandName("tab\there"), "tab\\x09here");
    EXPECT_EQ(TcpSocketTable::toolCommandName("node"), "node");
}

// Compares the native table with lsof on sockets this process opens itself; it is skipped when
// /usr/bin/lsof is not executable.
TEST(TcpSocketTable, MatchesTheOpenFilesToolOnThisTestsOwnSockets) {
    const QString lsof = QStringLiteral("/usr/bin/lsof");
    if (!QFileInfo(lsof).isExecutable()) GTEST_SKIP() << "lsof is not installed";

    // Listeners on 127.0.0.2 and any address, and connections to them; one on
    // the IPv6 loopback where it exists.
    QTcpServer onAlias, onAny, onV6;
    ASSERT_TRUE(onAlias.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    ASSERT_TRUE(onAny.listen(QHostAddress::AnyIPv4, 0));
    // IPv6 is optional: without a ::1 listener, the v6 connection is not made and the expected
    // counts drop.
    const bool v6 = onV6.listen(QHostAddress::LocalHostIPv6, 0);
    QTcpSocket a, b, c;
    ASSERT_TRUE(a.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));  // neither end on 127.0.0.1
    a.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), onAlias.serverPort());
    b.connectToHost(QHostAddress::LocalHost, onAny.serverPort());
    if (v6) c.connectToHost(QHostAddress::LocalHostIPv6, onV6.serverPort());
    ASSERT_TRUE(a.waitForConnected(3000));
    ASSERT_TRUE(b.waitForConnected(3000));
    if (v6) {
        ASSERT_TRUE(c.waitForConnected(3000));
    }
    // Waits until every server has a pending connection, so both ends of each connection exist
    // before either table is read.
    ASSERT_TRUE(test::waitUntil([&] {
        return onAlias.hasPendingConnections() && onAny.hasPendingConnections() && (!v6 || onV6.hasPendingConnections());
    }));
    // Each pending connection is taken off its server; the array is not read afterwards, hence the
    // void cast.
    QTcpSocket* accepted[] = {onAlias.nextPendingConnection(), onAny.nextPendingConnection(),
                              v6 ? onV6.nextPendingConnection() : nullptr};
    (void)accepted;

    const qint64 self = ::getpid();
    TcpSocketTable table;
    // Runs lsof with the given arguments for up to 20 s and keeps only the header and this
    // process's rows.
    auto tool = [&](const QStringList& args) {
        QProcess p;
        p.start(lsof, args);
        EXPECT_TRUE(p.waitForFinished(20000));
        return rowsOf(p.readAllStandardOutput(), self);
    };
    const QByteArray toolEstablished = tool({"-iTCP", "-nP", "-sTCP:ESTABLISHED"});
    // The established listing is asked for directly. The all-sockets listing is later filtered
    // down to its (LISTEN) rows.
    const QByteArray toolAll = tool({"-i", "-P", "-n"});
    const QByteArray nativeEstablished = rowsOf(*table.readAsToolTable(TcpState::Established), self);
    const QByteArray nativeListening = rowsOf(*table.readAsToolTable(TcpState::Listen), self);

    // Every connection appears twice (both ends live in this process).
    EXPECT_EQ(readColumns(nativeEstablished).size(), v6 ? 6 : 4) << nativeEstablished.constData();
    // Compared on sorted COMMAND, PID, NAME and state, so row order and the other columns may
    // differ.
    EXPECT_EQ(readColumns(nativeEstablished), readColumns(toolEstablished));
    EXPECT_EQ(parseEstablishedConnections(nativeEstablished), parseEstablishedConnections(toolEstablished));
    // The connections on 127.0.0.2 are the ones the list keeps.
    EXPECT_EQ(parseEstablishedConnections(nativeEstablished)->size(), 2);

    // Keeps only the tool's listening rows, the set a native Listen read gives.
    QList<QByteArray> toolListening;
    for (const QByteArray& row : readColumns(toolAll))
        if (row.endsWith("(LISTEN)")) toolListening << row;
    EXPECT_EQ(readColumns(nativeListening), toolListening);
    const auto nativePorts = workspace::parseListeningPorts(nativeListening);
    const auto toolPorts = workspace::parseListeningPorts(toolAll);
    // Ports, commands and pids must match pair by pair, so both parsers must also list the
    // listeners in the same order.
    ASSERT_EQ(nativePorts.size(), toolPorts.size());
    ASSERT_EQ(nativePorts.size(), v6 ? 3 : 2);
    for (qsizetype i = 0; i < nativePorts.size(); ++i) {
        EXPECT_EQ(nativePorts[i].port, toolPorts[i].port);
        EXPECT_EQ(nativePorts[i].command, toolPorts[i].command);
        EXPECT_EQ(nativePorts[i].pid, toolPorts[i].pid);
    }
    // The first listener found belongs to this test's own process.
    EXPECT_EQ(nativePorts[0].pid, self);
}
