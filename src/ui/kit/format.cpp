#include "ui/kit/format.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace vigil::kit {

QString format(const char* fmt, double value) {
    // The C library's rounding (an exact tie rounds to even: 3.25 -> "3.2").
    char buf[128];
    const int n = std::snprintf(buf, sizeof buf, fmt, value);
    if (n < 0) return QString();
    if (n < int(sizeof buf)) return QString::fromUtf8(buf, n);
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, value);
    return QString::fromUtf8(big.c_str(), n);
}

std::optional<long long> truncatedWholeNumber(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    // 2^63 is exactly representable; every double below it fits.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    return static_cast<long long>(t);
}

QString wholeNumberText(double value, const QString& placeholder) {
    const auto n = truncatedWholeNumber(value);
    return n ? QString::number(*n) : placeholder;
}

QString roundedNumberText(double value, const QString& placeholder) {
    if (!std::isfinite(value)) return placeholder;
    return wholeNumberText(std::round(value), placeholder);
}

}  // namespace vigil::kit
