/*
 * Tests the network readings: choosing a local IPv4 address from interface entries, parsing the
 * lsof table of established TCP connections into records, and turning process-id text into a pid
 * that may be signalled. The helpers load raw lsof output from the fixture folder and build
 * interface entries, with v4 defaulting to up and not loopback and v6 always up. Most tests are
 * tables of cases, each run under SCOPED_TRACE so a failure names its case.
 */
#include <QFile>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "services/NetworkReadings.h"
#include "support/test_env.h"

using namespace vigil;

namespace {
// A fixture that cannot be opened yields an empty array, which the parser reads as empty output,
// so the table comparison fails instead of the test crashing.
QByteArray fixture(const char* name) {
    QFile f(test::fixturePath(QStringLiteral("/lsof/")) + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The brace order is name, address family, host text, up, loopback, the same order the last
// interface case spells out by hand.
InterfaceAddress v4(const char* name, const char* host, bool up = true, bool loopback = false) {
    return {QString::fromLatin1(name), AF_INET, QString::fromLatin1(host), up, loopback};
}
InterfaceAddress v6(const char* name, const char* host) {
    return {QString::fromLatin1(name), AF_INET6, QString::fromLatin1(host), true, false};
}
}  // namespace

TEST(LocalAddress, ChoosesAmongTheNamedInterfaces) {
    struct Case {
        const char* what;
        std::optional<QList<InterfaceAddress>> list;
        const char* expected;
    };
    // An en0 entry with empty host text yields empty text, not the loopback fallback, while an
    // entry of family 0 with no host is skipped and the earlier eth0 address is kept.
    const Case cases[] = {
        {"no list", std::nullopt, "127.0.0.1"},
        {"en0 then en1: the last wins", QList<InterfaceAddress>{v4("en0", "192.168.1.20"), v4("en1", "10.0.0.5")},
         "10.0.0.5"},
        {"only IPv6 on en0", QList<InterfaceAddress>{v6("en0", "fe80::1")}, "127.0.0.1"},
        {"en10 beside en0 is not considered", QList<InterfaceAddress>{v4("en0", "192.168.1.20"), v4("en10", "10.9.9.9")},
         "192.168.1.20"},
        {"loopback only", QList<InterfaceAddress>{v4("lo", "127.0.0.1", true, true)}, "127.0.0.1"},
        {"Linux eth0 stands in", QList<InterfaceAddress>{v4("lo", "127.0.0.1", true, true), v4("eth0", "172.17.0.3")},
         "172.17.0.3"},
        {"first up en*/eth*/wl* interface only",
         QList<InterfaceAddress>{v4("docker0", "172.18.0.1"), v4("wlp2s0", "192.168.0.7"), v4("enp3s0", "10.1.1.1")},
         "192.168.0.7"},
        {"a down interface is passed over", QList<InterfaceAddress>{v4("eth0", "10.0.0.1", false), v4("eth1", "10.0.0.2")},
         "10.0.0.2"},
        {"failed numeric conversion gives empty text", QList<InterfaceAddress>{v4("en0", "")}, ""},
        {"entries without an address are skipped",
         QList<InterfaceAddress>{v4("eth0", "10.0.0.8"), InterfaceAddress{"eth0", 0, {}, true, false}}, "10.0.0.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseLocalIPv4(c.list), QString::fromLatin1(c.expected));
    }
}

// Runs on the real interfaces and only asks for non-empty text, which the loopback fallback also
// satisfies.
TEST(LocalAddress, ThisMachineGivesSomeAddress) {
    const auto list = interfaceAddresses();
    ASSERT_TRUE(list.has_value());
    EXPECT_FALSE(chooseLocalIPv4(list).isEmpty());
}

// Each record holds local->remote endpoints, state, the command column exactly as printed with
// escape sequences left as text, and the pid; IPv6 endpoints keep their brackets.
TEST(ConnectionList, ParsesTheToolTable) {
    const auto records = parseEstablishedConnections(fixture("established.txt"));
    ASSERT_TRUE(records.has_value());
    const QList<ActiveConnection> expected = {
        {"192.168.1.20:51544->142.250.74.110:443", "ESTABLISHED", "firefox-e", "2211"},
        {"192.168.1.20:40112->203.0.113.9:22", "ESTABLISHED", "ssh", "3302"},
        {"[2001:db8:0:1::2]:50012->[2606:4700::6810:85e5]:443", "ESTABLISHED", "Slack\\x20H", "6001"},
    };
    EXPECT_EQ(*records, expected);
}

// The twenty-row fixture is cut to the first fifteen rows, in order.
TEST(ConnectionList, CapsAtFifteenAndRejectsOddInput) {
    const auto twenty = parseEstablishedConnections(fixture("twenty.txt"));
    ASSERT_TRUE(twenty.has_value());
    ASSERT_EQ(twenty->size(), 15);
    EXPECT_EQ(twenty->first().processName, "worker00");
    EXPECT_EQ(twenty->last().processName, "worker14");

    struct Case {
        const char* what;
        QByteArray text;
        std::optional<qsizetype> count;
    };
    // The first line is always dropped as the header, even when it holds data; a final row without
    // a newline still counts; a trailing carriage return stays in the name field; bytes that are
    // not UTF-8 make the whole parse fail rather than give zero rows.
    const Case cases[] = {
        {"empty output", QByteArray(), 0},
        {"header only", "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n", 0},
        {"a data row in the first line is taken for the header", "a 1 u f t d s n 1.2.3.4:1->5.6.7.8:2\n", 0},
        {"no trailing newline", "H\na 1 u f t d s n 1.2.3.4:1->5.6.7.8:2", 1},
        {"carriage returns stay part of the name", "H\r\na 1 u f t d s n x->y\r\n", 1},
        {"not UTF-8", "H\na 1 u f t d s n \xff\xfe\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = parseEstablishedConnections(c.text);
        ASSERT_EQ(r.has_value(), c.count.has_value());
        if (r) EXPECT_EQ(r->size(), *c.count);
    }
    EXPECT_EQ(idleConnectionPlaceholder(), (ActiveConnection{"No external connections", "IDLE", "System", "0"}));
    EXPECT_EQ(establishedConnectionsArguments(), (QStringList{"-iTCP", "-nP", "-sTCP:ESTABLISHED"}));
}

// Only decimal digits with an optional leading plus, valued 1 to 2147483647, give a pid; zero, a
// minus sign, spaces, trailing letters, a bare plus and 2147483648, one past the signed 32-bit
// maximum, give nothing.
TEST(ConnectionList, KillablePidTexts) {
    struct Case {
        const char* text;
        std::optional<qint32> pid;
    };
    const Case cases[] = {
        {"4242", 4242},       {"+17", 17},   {"1", 1},           {"0", std::nullopt},
        {"-5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"12a", std::nullopt},
        {" 12", std::nullopt}, {"+", std::nullopt}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseKillablePid(QString::fromLatin1(c.text)), c.pid);
    }
}
