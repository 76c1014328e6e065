#pragma once
// Number formatting for screens: printf-style formats and safe whole numbers.
#include <QString>
#include <optional>

namespace vigil::kit {

// A C format applied to one double, e.g. format("%.1f GB", 3.25) == "3.2 GB".
// Values that are not finite print as the C library does ("nan", "inf").
QString format(const char* fmt, double value);

// The value truncated toward zero, or nothing when it is not finite or lies
// outside the range of a signed 64-bit integer.
std::optional<long long> truncatedWholeNumber(double value);

// The truncated whole number as text without grouping; placeholder when the
// value cannot be shown as a whole number.
QString wholeNumberText(double value, const QString& placeholder = QStringLiteral("--"));

// The value rounded to the nearest whole number as text (half away from zero),
// or placeholder when it cannot be shown.
QString roundedNumberText(double value, const QString& placeholder = QStringLiteral("--"));

}  // namespace vigil::kit
