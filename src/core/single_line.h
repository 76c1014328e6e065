#pragma once
// Outside text that must stay on one line (facts read from firmware, report
// values): every control character, line and paragraph separator becomes a
// space, so a value can neither break a line nor start one of its own.
#include <QString>

namespace vigil {

inline QString singleLine(QString text) {
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029) c = QLatin1Char(' ');
    }
    return text;
}

}  // namespace vigil
