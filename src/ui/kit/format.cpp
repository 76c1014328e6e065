#include "ui/kit/format.h"

#include <cmath>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>

namespace vigil::kit {

namespace {
// Figures always use "." as the decimal mark, whatever the user's locale.
class CNumericLocale {
public:
    CNumericLocale() {
        static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        if (c) m_previous = uselocale(c);
    }
    ~CNumericLocale() {
        if (m_previous) uselocale(m_previous);
    }

private:
    locale_t m_previous = static_cast<locale_t>(nullptr);
};
}  // namespace

QString format(const char* fmt, double value) {
    // The C library's rounding (an exact tie rounds to even: 3.25 -> "3.2").
    const CNumericLocale numeric;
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
