// The rows of the kernel's TCP tables, read from literal texts as the kernel
// prints them.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/proc_net_tcp.h"

using vigil::forEachProcTcpRow;
using vigil::ProcTcpRow;

namespace {

const std::string kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// inet_ntop reads 4 bytes for AF_INET and 16 for AF_INET6 from the same array. IPv6 addresses are
// bracketed so the colon before the port stays unambiguous.
std::string endpoint(const unsigned char* address, unsigned port, bool ipv6) {
    char text[INET6_ADDRSTRLEN] = {0};
    ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, address, text, sizeof text);
    return (ipv6 ? "[" + std::string(text) + "]" : std::string(text)) + ":" + std::to_string(port);
}

// Each row read, as "local -> remote st tx rx inode".
std::vector<std::string> rowsOf(std::string_view text, bool ipv6) {
    std::vector<std::string> out;
    // The callback runs once per accepted row, in text order, so out holds exactly the rows kept.
    forEachProcTcpRow(text, ipv6, [&](const ProcTcpRow& row) {
        EXPECT_EQ(row.ipv6, ipv6);
        if (!ipv6) {
            // An IPv4 address fills the first 4 bytes only.
            for (int i = 4; i < 16; ++i) EXPECT_EQ(row.local[i] | row.remote[i], 0) << "byte " << i;
        }
        // Numbers are printed in decimal, so each expectation shows what the parser made of the
        // hex fields.
        out.push_back(endpoint(row.local, row.localPort, ipv6) + " -> " + endpoint(row.remote, row.remotePort, ipv6) +
                      " st " + std::to_string(row.state) + " tx " + std::to_string(row.txQueue) + " rx " +
                      std::to_string(row.rxQueue) + " inode " + std::to_string(row.inode));
    });
    return out;
}

}  // namespace

// The first case traces the fields: 2CAA becomes port 11434, 00000010:00000400 becomes tx 16 and
// rx 1024, and 123456 is read as a decimal inode. Columns after the inode are ignored whatever
// they hold. The IPv6 case reaches the limits, with an rx of FFFFFFFF read as 4294967295 and the
// largest 64-bit inode.
TEST(ProcNetTcp, ReadsEachRowsEndsStateQueuesAndInode) {
    // In the garbled case each bad row is dropped alone. Addresses must have exactly 8 or 32 hex
    // digits, which also rejects an IPv6 row in the IPv4 table. Row 4 ends before its inode, and
    // row 5's 15 must not be taken for it, so only row 5 survives.
    struct Case {
        const char* what;
        bool ipv6;
        // The rows are appended to kHeader because the first line is always dropped as the header.
        std::string rows;  // after the header
        // An empty list means every row in the text must be rejected.
        std::vector<std::string> want;
    } cases[] = {
        {"an established IPv4 row, with bytes queued both ways",
         false,
         "   0: 0100007F:2CAA 0100007F:D3B2 01 00000010:00000400 00:00000000 00000000  1000        0 123456 1 "
         "0000000000000000 20 4 30 10 -1\n",
         {"127.0.0.1:11434 -> 127.0.0.1:54194 st 1 tx 16 rx 1024 inode 123456"}},
        {"rows padded with blanks, as the kernel prints them; a listening row and a lingering one",
         false,
         "   0: 00000000:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 6191 1 "
         "000000009f1f9837 100 0 0 10 0                      \n"
         "   1: 0500000A:CB90 22D8B85D:01BB 06 00000000:00000000 03:00000171 00000000     0        0 0 3 "
         "00000000f019db4d                                      \n",
         {"0.0.0.0:3000 -> 0.0.0.0:0 st 10 tx 0 rx 0 inode 6191",
          "10.0.0.5:52112 -> 93.184.216.34:443 st 6 tx 0 rx 0 inode 0"}},
        {"IPv6 rows: loopback, and an IPv4-mapped peer in close wait with bytes unread",
         true,
         "   0: 00000000000000000000000001000000:1F90 00000000000000000000000001000000:A0F2 01 "
         "00000000:00000000 00:00000000 00000000  1000        0 555 1 0000000000000000 20 4 30 10 -1\n"
         "   1: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:1F90 08 "
         "00000000:0000002A 00:00000000 00000000  1000        0 777 1 0000000000000000 20 4 30 10 -1\n"
         "   2: B80D0120000000000000000005000000:C350 B80D0120000000000000000006000000:01BB 01 "
         "0001E240:FFFFFFFF 00:00000000 00000000  1000        0 18446744073709551615 1 0 20 4 30 10 -1\n",
         {"[::1]:8080 -> [::1]:41202 st 1 tx 0 rx 0 inode 555",
          "[::ffff:127.0.0.1]:50000 -> [::ffff:127.0.0.1]:8080 st 8 tx 0 rx 42 inode 777",
          "[2001:db8::5]:50000 -> [2001:db8::6]:443 st 1 tx 123456 rx 4294967295 inode 18446744073709551615"}},
        {"lower-case hex, and a last row with no newline",
         false,
         "   0: 0100007f:2caa 0100007f:d3b2 01 00000000:000001ff 00:00000000 00000000  1000        0 42",
         {"127.0.0.1:11434 -> 127.0.0.1:54194 st 1 tx 0 rx 511 inode 42"}},
        {"garbled and short rows are skipped, the good ones among them kept",
         false,
         // Cut after its ends.
         "   0: 0100007F:2CAA 0100007F:D3B2\n"
         // A seven-digit address.
         "   1: 100007F:2CAA 0100007F:D3B2 01 00000000:00000000 00:00000000 00000000  1000        0 11 1\n"
         // Not hex.
         "   2: 0100007G:2CAA 0100007F:D3B2 01 00000000:00000000 00:00000000 00000000  1000        0 12 1\n"
         // No rx_queue.
         "   3: 0100007F:2CAA 0100007F:D3B2 01 00000000 00:00000000 00000000  1000        0 13 1\n"
         // Cut before its inode: the next row's numbers are not its own.
         "   4: 0100007F:2CAA 0100007F:D3B2 01 00000000:00000000 00:00000000 00000000  1000        0\n"
         "   5: 0100007F:2CAB 0100007F:D3B3 01 00000000:00000005 00:00000000 00000000  1000        0 15 1\n"
         // Empty, then an IPv6 row in the IPv4 table.
         "\n"
         "   6: 00000000000000000000000001000000:1F90 00000000000000000000000001000000:A0F2 01 "
         "00000000:00000000 00:00000000 00000000  1000        0 16 1\n"
         "   7: 0100007F:2CAC 0100007F:D3B4 01 00000000:00000000 00:00000000 00000000  1000        0 abc\n",
         {"127.0.0.1:11435 -> 127.0.0.1:54195 st 1 tx 0 rx 5 inode 15"}},
        {"an IPv4 row in the IPv6 table",
         true,
         "   0: 0100007F:2CAA 0100007F:D3B2 01 00000000:00000400 00:00000000 00000000  1000        0 123456 1\n",
         {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        // Comparing whole vectors catches extra, missing and reordered rows.
        EXPECT_EQ(rowsOf(kHeader + tc.rows, tc.ipv6), tc.want);
    }
}

// The first line is the header, whatever it holds; nothing else is a row.
TEST(ProcNetTcp, AHeaderAloneOrNoTextHasNoRows) {
    // A row on its own is taken as the header and gives nothing; when doubled, only the second
    // copy is read.
    const std::string row =
        "   0: 0100007F:2CAA 0100007F:D3B2 01 00000000:00000400 00:00000000 00000000  1000        0 123456 1\n";
    EXPECT_EQ(rowsOf("", false), std::vector<std::string>{});
    EXPECT_EQ(rowsOf(kHeader, false), std::vector<std::string>{});
    EXPECT_EQ(rowsOf(row, false), std::vector<std::string>{});
    EXPECT_EQ(rowsOf(row + row, false),
              std::vector<std::string>{"127.0.0.1:11434 -> 127.0.0.1:54194 st 1 tx 0 rx 1024 inode 123456"});
}

// A text is read up to its end and not a byte further, even where the bytes
// after it would make a row whole.
TEST(ProcNetTcp, StopsAtTheEndOfTheText) {
    // The row ends in "123456 1\n", so every cut below falls inside the row.
    const std::string whole = kHeader +
                              "   0: 0100007F:2CAA 0100007F:D3B2 01 00000000:00000400 00:00000000 00000000  1000"
                              "        0 123456 1\n";
    // 123456 occurs only once in the text, so this is the inode's position.
    const std::size_t inodeAt = whole.find("123456");
    struct Case {
        std::size_t length;
        // Cut three digits in, the row ends with inode 123 and is still whole, since a last row
        // needs no newline. Cut at the inode, or inside rx_queue or the port, a field is missing
        // or short and the row is dropped.
        std::vector<std::string> want;
    } cases[] = {
        {whole.size(), {"127.0.0.1:11434 -> 127.0.0.1:54194 st 1 tx 0 rx 1024 inode 123456"}},
        {inodeAt + 3, {"127.0.0.1:11434 -> 127.0.0.1:54194 st 1 tx 0 rx 1024 inode 123"}},
        {inodeAt, {}},
        {whole.find("00000400") + 4, {}},  // rx_queue cut short
        {whole.find("D3B2") + 2, {}},      // port cut short
        {kHeader.size(), {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.length);
        // substr gives a view onto the same buffer, so the bytes after the cut are still in
        // memory. The parser must stop at the view's length, since those bytes would make the row
        // whole again.
        EXPECT_EQ(rowsOf(std::string_view(whole).substr(0, tc.length), false), tc.want);
    }
}
