#include "platform/proc_net_tcp.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vigil {

namespace {

// A row is read between p and end, the end of its line; every step stops
// there.

// The value of each hex digit, 0xFF for any other byte.
constexpr auto kHexValue = [] {
    std::array<unsigned char, 256> table{};
    table.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<unsigned char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 10);
    return table;
}();

// Parses exactly `digits` hex digits into value and advances p past them;
// false when the line holds fewer.
bool hexWord(const char*& p, const char* end, int digits, std::uint32_t& value) {
    if (end - p < digits) return false;
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const unsigned char d = kHexValue[static_cast<unsigned char>(p[i])];
        if (d == 0xFF) return false;
        v = (v << 4) | d;
    }
    p += digits;
    value = v;
    return true;
}

// "0100007F:0277" (IPv4) or 32 hex digits and a port (IPv6). Each 32-bit word
// is printed in host order, so storing it as it parses gives back the
// kernel's bytes.
bool parseEndpoint(const char*& p, const char* end, bool ipv6, unsigned char* address, unsigned& port) {
    const int words = ipv6 ? 4 : 1;
    for (int w = 0; w < words; ++w) {
        std::uint32_t v;
        if (!hexWord(p, end, 8, v)) return false;
        std::memcpy(address + 4 * w, &v, 4);
    }
    if (p == end || *p != ':') return false;
    ++p;
    std::uint32_t v;
    if (!hexWord(p, end, 4, v)) return false;
    port = v;
    return true;
}

void skipBlanks(const char*& p, const char* end) {
    while (p != end && (*p == ' ' || *p == '\t')) ++p;
}

void skipField(const char*& p, const char* end) {
    skipBlanks(p, end);
    while (p != end && *p != ' ' && *p != '\t') ++p;
}

bool parseRow(const char* p, const char* end, bool ipv6, ProcTcpRow& row) {
    row.ipv6 = ipv6;
    skipField(p, end);  // "0:"
    skipBlanks(p, end);
    if (!parseEndpoint(p, end, ipv6, row.local, row.localPort)) return false;
    skipBlanks(p, end);
    if (!parseEndpoint(p, end, ipv6, row.remote, row.remotePort)) return false;
    skipBlanks(p, end);
    std::uint32_t state;
    if (!hexWord(p, end, 2, state)) return false;
    row.state = state;
    skipBlanks(p, end);
    if (!hexWord(p, end, 8, row.txQueue)) return false;
    if (p == end || *p != ':') return false;
    ++p;
    if (!hexWord(p, end, 8, row.rxQueue)) return false;
    for (int i = 0; i < 4; ++i) skipField(p, end);  // tr:tm->when retrnsmt uid timeout
    skipBlanks(p, end);
    if (p == end || *p < '0' || *p > '9') return false;
    unsigned long long inode = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) inode = inode * 10 + unsigned(*p - '0');
    row.inode = inode;
    return true;
}

}  // namespace

void forEachProcTcpRow(std::string_view text, bool ipv6, const std::function<void(const ProcTcpRow&)>& fn) {
    if (text.empty()) return;
    const char* p = text.data();
    const char* const end = p + text.size();
    // Skip the header line.
    p = static_cast<const char*>(std::memchr(p, '\n', text.size()));
    while (p && p != end) {
        ++p;  // past the newline
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        ProcTcpRow row;
        if (parseRow(p, lineEnd ? lineEnd : end, ipv6, row)) fn(row);
        p = lineEnd;
    }
}

bool readWholeFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

}  // namespace vigil
