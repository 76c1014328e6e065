#pragma once
// A double as its shortest round-trip decimal text, always with a fraction or
// exponent part: 37.5, 0.0, 1700000000.25, 1e+16, 1e-05.
#include <QString>
#include <charconv>
#include <cmath>

namespace vigil {

inline QString shortestDoubleText(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Plain decimals between 1e-4 and 2^53, the exponent form outside.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, value,
                                 plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

}  // namespace vigil
