#pragma once
// Developer diagnostics: one line on standard output, flushed at once.
#include <QString>
#include <cstdio>

namespace vigil {

inline void consoleLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace vigil
