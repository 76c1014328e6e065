#pragma once
// Small, allocation-light helpers for reading kernel text files (/proc, /sys).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vigil::proc {

// Reads a whole (small) file with plain POSIX calls. Returns false when it
// cannot be opened or read. `out` is reused between calls to avoid allocations.
bool readFile(const QByteArray& path, QByteArray& out);

// Reads a file and returns it trimmed of white space and NUL bytes (device-tree
// strings end in NUL); empty when missing.
QString readTrimmed(const QByteArray& path);

// Parses an unsigned decimal at `pos` in `text`, skipping leading blanks;
// advances pos. Returns nullopt when no digit follows.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, size_t& pos);

// Joins a root folder ("/" or a fixture tree) and an absolute path.
QByteArray joinRoot(const QString& root, const char* absolutePath);

// Parses a kernel CPU list such as "0-3,8,10-11" into processor numbers.
QList<int> parseCpuList(const QString& text);

}  // namespace vigil::proc
