/*
 * Checks the parsers that turn tool output into workspace records: a pipe-separated container
 * listing, a container engine's JSON reply and a socket listing, along with the id check, the
 * name-to-port rule and the line splitting. Each test feeds literal bytes and compares the
 * records' count, order and fields. A malformed line is skipped on its own, but bad encoding
 * anywhere empties the whole result.
 */
#include <gtest/gtest.h>

#include "core/workspace_parsers.h"

using namespace vigil::workspace;

namespace {

// Only the a1, c3, d4 and e5 lines survive. The blank line, the two-field b2 line and the non-hex
// ids --help and ZZ are dropped. An empty third field (c3, ending in CRLF) and a fourth field (d4)
// are still accepted.
TEST(ContainerListParser, KeepsWellFormedLinesWithHexIdsInOrder) {
    const QByteArray out =
        "a1|my-chroma|0.0.0.0:8000->8000/tcp\n"
        "\n"
        "b2|only-two-parts\n"
        "c3|qdrant-and-chroma|\r\n"
        "--help|weaviate|x\n"
        "d4|weaviate-db|8080/tcp|extra\n"
        "ZZ|milvus|x\n"
        "e5|Chroma-caps|x\n";
    const QList<ContainerLine> lines = parseContainerList(out);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].id, "a1");
    EXPECT_EQ(lines[0].name, "my-chroma");
    EXPECT_EQ(lines[0].ports, "0.0.0.0:8000->8000/tcp");
    EXPECT_EQ(lines[1].id, "c3");
    EXPECT_EQ(lines[1].name, "qdrant-and-chroma");
    EXPECT_EQ(lines[2].id, "d4");
    EXPECT_EQ(lines[3].name, "Chroma-caps");

    // Invalid UTF-8 after a good line rejects the whole output, not just the bad tail.
    EXPECT_TRUE(parseContainerList(QByteArray("a1|chroma|x\n\xff\xfe")).isEmpty());
    EXPECT_TRUE(parseContainerList({}).isEmpty());
}

// Upper-case hex passes and 64 characters is the limit, so the 64-digit id passes and the 65-digit
// one fails; a dash, space, semicolon or non-hex letter fails.
TEST(ContainerListParser, ContainerIdsAreHexOnly) {
    const struct {
        const char* id;
        bool ok;
    } cases[] = {
        {"dc84e27f9b8c", true},
        {"a1", true},
        {"ABCDEF0123", true},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0", false},
        {"", false},
        {"-t", false},
        {"abc def", false},
        {"abc;rm", false},
        {"g1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isContainerId(QString::fromUtf8(c.id)), c.ok) << c.id;
}

// qdrant-chroma gives 8000, not 6333, so chroma is tried before qdrant wherever it sits in the
// name. Matching is case-sensitive (Chroma gives nothing), and milvus shares 8080 with weaviate.
TEST(ContainerListParser, PortFollowsTheFirstMatchingKeyword) {
    const struct {
        const char* name;
        std::optional<qint64> port;
    } cases[] = {
        {"my-chroma", 8000},        {"qdrant-chroma", 8000}, {"qdrant", 6333},
        {"weaviate", 8080},         {"milvus-standalone", 8080}, {"Chroma", std::nullopt},
        {"postgres", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vectorDatabasePort(QString::fromUtf8(c.name)), c.port) << c.name;
}

// Three of the seven elements come out: --help fails the hex check, while an empty Names list, a
// non-object and a missing Id are each skipped. Ids are cut to 12 digits and the leading slash is
// stripped. A name containing another slash is left out, so /a and /b join as a,b. IPv6 addresses
// are bracketed, and a port without PublicPort prints as 6333/tcp.
TEST(ContainerJsonParser, GivesTheRecordsTheToolPrints) {
    // Two containers as the engine lists them, with what `ps --format` prints
    // for each: the 12-digit ID, the names without "/" and the ports.
    const QByteArray reply = R"([
      {"Id":"0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9",
       "Names":["/my-chroma"],"Image":"chromadb/chroma","State":"running","Status":"Up 2 hours",
       "Ports":[{"IP":"0.0.0.0","PrivatePort":8000,"PublicPort":8000,"Type":"tcp"},
                {"IP":"::","PrivatePort":8000,"PublicPort":8000,"Type":"tcp"}]},
      {"Id":"1b2c3d4e5f60aaaa","Names":["/qdrant","/web/qdrant-alias"],"Image":"qdrant/qdrant",
       "State":"running","Ports":[{"PrivatePort":6333,"Type":"tcp"}]},
      {"Id":"--help","Names":["/weaviate"],"Ports":[]},
      {"Id":"2c3d4e5f6071","Names":[],"Ports":[]},
      {"Id":"3d4e5f607182","Names":["/a","/b"]},
      "not an object",
      {"Names":["/milvus"]}
    ])";
    const QList<ContainerLine> lines = parseContainerJson(reply);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].id, "0a1b2c3d4e5f");
    EXPECT_EQ(lines[0].name, "my-chroma");
    EXPECT_EQ(lines[0].ports, "0.0.0.0:8000->8000/tcp, [::]:8000->8000/tcp");
    EXPECT_EQ(lines[1].id, "1b2c3d4e5f60");
    EXPECT_EQ(lines[1].name, "qdrant");
    EXPECT_EQ(lines[1].ports, "6333/tcp");
    EXPECT_EQ(lines[2].name, "a,b");
    EXPECT_EQ(lines[2].ports, "");
}

// A wrong type inside a record (an Id that is a number, or Names that is a string) empties the
// whole reply, whereas a non-object element is skipped alone.
TEST(ContainerJsonParser, AnythingButAnArrayGivesNothing) {
    for (const char* reply : {"", "{}", "{\"message\":\"permission denied\"}", "null", "[", "[]", "\xff\xfe[]",
                              "[{\"Id\":12,\"Names\":[\"/chroma\"]}]", "[{\"Id\":\"ab\",\"Names\":\"/chroma\"}]"})
        EXPECT_TRUE(parseContainerJson(QByteArray(reply)).isEmpty()) << reply;
}

// Only rows marked (LISTEN) in upper case count; the header, a connection, a short row, a bad or
// oversized pid, and an empty or named port are dropped. Tabs and CRLF still split fields. Port
// 6379 seen twice keeps the later row (redis6, pid 8816), and the result is sorted by port.
TEST(ListeningPortParser, OnePortPerEntryLastLineWinsAscending) {
    const QByteArray out =
        "COMMAND     PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
        "ollama    90281 dev    3u  IPv4  0x1      0t0  TCP 127.0.0.1:11434 (LISTEN)\n"
        "postgres   8812 dev    5u  IPv6  0x2      0t0  TCP [::1]:5432 (LISTEN)\n"
        "node      82918 dev   21u  IPv4  0x3      0t0  TCP *:3000 (LISTEN)\n"
        "node      82918 dev   22u  IPv4  0x3      0t0  TCP 10.0.0.2:50123->1.2.3.4:443 (ESTABLISHED)\n"
        "redis      8815 dev    6u  IPv4  0x4      0t0  TCP 127.0.0.1:6379 (LISTEN)\n"
        "redis6     8816 dev    7u  IPv6  0x5      0t0  TCP [::1]:6379 (LISTEN)\n"
        "short      1234 dev    7u  IPv6  0x5      0t0  LISTEN\n"
        "badpid     12x3 dev    7u  IPv4  0x5      0t0  TCP *:7000 (LISTEN)\n"
        "hugepid 99999999999 dev 7u IPv4  0x5      0t0  TCP *:7001 (LISTEN)\n"
        "signed       -5 dev    7u  IPv4  0x5      0t0  TCP *:7002 (LISTEN)\n"
        "noport     1235 dev    7u  IPv4  0x5      0t0  TCP 127.0.0.1: (LISTEN)\n"
        "textport   1236 dev    7u  IPv4  0x5      0t0  TCP 127.0.0.1:http (LISTEN)\n"
        "tabbed\t4321\tdev\t8u\tIPv4\t0x6\t0t0\tTCP\t127.0.0.1:8000\t(LISTEN)\r\n"
        "lower      1237 dev    7u  IPv4  0x5      0t0  TCP *:7003 (listen)\n";
    const QList<ListeningSocket> ports = parseListeningPorts(out);
    ASSERT_EQ(ports.size(), 5);
    const qint64 expectedPorts[] = {3000, 5432, 6379, 8000, 11434};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ports[i].port, expectedPorts[i]);
    EXPECT_EQ(ports[2].command, "redis6");
    EXPECT_EQ(ports[2].pid, 8816);
    EXPECT_EQ(ports[3].command, "tabbed");
    EXPECT_EQ(ports[4].command, "ollama");
    EXPECT_EQ(ports[4].pid, 90281);

    EXPECT_TRUE(parseListeningPorts(QByteArray("a 1 b c d e f g 127.0.0.1:80 (LISTEN)\n\xc3\x28")).isEmpty());
}

TEST(LineSplitting, BreaksAtEveryLineSeparator) {
    // The literal is split after \x0b and \x0c because d and e are hex digits and would otherwise
    // be read into the escape.
    const QString text = QStringLiteral("a\r\nb\rc\x0b" "d\x0c" "e") + QChar(0x2028) + QStringLiteral("f") +
                         QChar(0x85) + QStringLiteral("g\n\n");
    EXPECT_EQ(splitLines(text), (QStringList{"a", "b", "c", "d", "e", "f", "g"}));
}

}  // namespace
