#include "ui/kit/byte_count.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>

#include "ui/kit/format.h"

namespace vigil::kit {

namespace {

// The value at the given number of decimals, without trailing zeros.
QString trimmed(double value, int decimals) {
    QString text = format(decimals == 0 ? "%.0f" : decimals == 1 ? "%.1f" : "%.2f", value);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    return text;
}

}  // namespace

QString byteCountText(qint64 bytes) {
    if (bytes < 0) {
        // The magnitude of the smallest count does not fit; it is never a real size.
        const quint64 magnitude = bytes == std::numeric_limits<qint64>::min() ? quint64(1) << 63 : quint64(-bytes);
        return QLatin1Char('-') + byteCountText(static_cast<qint64>(std::min<quint64>(magnitude, quint64(INT64_MAX))));
    }
    if (bytes == 1) return QStringLiteral("1 byte");
    if (bytes < 1000) return QString::number(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    while (unit < 5 && value >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    // Rounding may carry into the next unit (999.96 MB is 1 GB).
    const double factor = std::pow(10.0, decimals);
    if (unit < 5 && std::round(value * factor) / factor >= 1000.0) {
        value /= 1000.0;
        ++unit;
        return trimmed(value, unit == 1 ? 1 : 2) + QLatin1Char(' ') + QLatin1String(units[unit]);
    }
    return trimmed(value, decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

}  // namespace vigil::kit
