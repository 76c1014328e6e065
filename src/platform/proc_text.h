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

// The bytes of a buffer filled by readFile, as a view (no copy).
inline std::string_view textOf(const QByteArray& data) {
    return std::string_view(data.constData(), static_cast<size_t>(data.size()));
}

// Steps through `text` one line at a time: puts the line starting at `pos`
// (without its newline) in `line`, moves `pos` past it and returns true;
// returns false once the text is used up. Start with pos = 0.
inline bool nextLine(std::string_view text, size_t& pos, std::string_view& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

// Parses an unsigned decimal at `pos` in `text`, skipping leading blanks;
// advances pos. Returns nullopt when no digit follows.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, size_t& pos);

// Parses up to `count` blank-separated unsigned decimals from `pos` into
// `out`; stops at the first place with no number. Returns how many were read.
int parseUnsignedFields(std::string_view text, size_t& pos, std::uint64_t* out, int count);

// Joins a root folder ("/" or a fixture tree) and an absolute path.
QByteArray joinRoot(const QString& root, const char* absolutePath);

// Processor numbers are below this (the kernel's own largest build limit);
// a larger number read from a file is not a processor.
inline constexpr int kMaxCpus = 8192;

// Parses a kernel CPU list such as "0-3,8,10-11" into processor numbers;
// numbers from kMaxCpus on are left out.
QList<int> parseCpuList(const QString& text);

}  // namespace vigil::proc
