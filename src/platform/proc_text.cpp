/*
 * Reads kernel text files with plain POSIX calls and picks numbers and CPU lists out of their
 * text. readFile fills a caller-owned buffer, and readTrimmed builds on it. parseUnsigned and
 * parseUnsignedFields move one shared position through a view, so a caller can chain them along a
 * single line.
 */
#include "platform/proc_text.h"

#include <algorithm>

#include <QList>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vigil::proc {

bool readFile(const QByteArray& path, QByteArray& out) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.resize(0);
    qsizetype used = 0;
    if (out.capacity() < 4096) out.reserve(4096);
    for (;;) {
        // When under 1024 bytes of spare room remain, the capacity doubles, so each read asks for
        // at least 1024 bytes; the buffer is then sized to its capacity so read can write into the
        // spare room.
        if (out.capacity() - used < 1024) out.reserve(out.capacity() * 2);
        out.resize(out.capacity());
        const ssize_t n = ::read(fd, out.data() + used, static_cast<size_t>(out.size() - used));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            // A failed read leaves out empty rather than half filled.
            out.resize(0);
            return false;
        }
        if (n == 0) break;
        used += n;
    }
    ::close(fd);
    // Shrinks the buffer back to the bytes actually read.
    out.resize(used);
    return true;
}

QString readTrimmed(const QByteArray& path) {
    QByteArray data;
    if (!readFile(path, data)) return {};
    // NULs become spaces so trimmed() removes a trailing NUL; a NUL in the middle stays as a
    // space.
    data.replace('\0', ' ');
    return QString::fromUtf8(data).trimmed();
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    // On failure pos has still moved past any leading blanks.
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
    std::uint64_t v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        v = v * 10 + static_cast<std::uint64_t>(text[pos] - '0');
        ++pos;
    }
    return v;
}

int parseUnsignedFields(std::string_view text, size_t& pos, std::uint64_t* out, int count) {
    int got = 0;
    for (; got < count; ++got) {
        const auto v = parseUnsigned(text, pos);
        // Entries of out from got onward are left untouched.
        if (!v) break;
        out[got] = *v;
    }
    return got;
}

QByteArray joinRoot(const QString& root, const char* absolutePath) {
    QByteArray base = root.toLocal8Bit();
    while (base.endsWith('/')) base.chop(1);
    return base + absolutePath;
}

QList<int> parseCpuList(const QString& text) {
    QList<int> cpus;
    const QStringList parts = text.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList range = part.trimmed().split(QLatin1Char('-'));
        bool okA = false, okB = false;
        const int a = range.value(0).toInt(&okA);
        // A part whose start is not a number, is negative or is at or above kMaxCpus is dropped
        // whole; "-1" splits into "" and "1" and fails here.
        if (!okA || a < 0 || a >= kMaxCpus) continue;
        int b = a;
        if (range.size() == 2) {
            b = range[1].toInt(&okB);
            if (!okB || b < a) continue;
        }
        // Ranges are clipped at the top: "8190-9000" yields 8190 and 8191 only.
        b = std::min(b, kMaxCpus - 1);
        for (int c = a; c <= b; ++c) cpus.append(c);
    }
    return cpus;
}

}  // namespace vigil::proc
