/*
 * Each process-list cut takes the first rows with QList::mid, after a stable sort where an order
 * is needed, and offersKill chains plainPid into mayActOn. Figures are written through kit::format
 * and kit::wholeNumberText.
 */
#include "ui/dashboard/monitor_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/kit/format.h"

namespace vigil::MonitorRules {

QString wholeWithUnit(double value, const QString& unit) { return kit::wholeNumberText(value) + unit; }

// Pids 0 and 1 never qualify, so mayActOn(1, 500) is false, and so is mayActOn(500, 500).
bool mayActOn(qint64 pid, qint64 ownPid) { return pid >= 2 && pid != ownPid; }

QString timeOfDayText(const QDateTime& at, const QLocale& locale) {
    // The locale's long time style has seconds; drop its zone name ("t").
    QString fmt = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        // An apostrophe toggles quoted literal text, so a 't' inside quotes is kept; the quote
        // marks themselves are copied through.
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        out += c;
    }
    // Trimming removes the blank left where the zone stood, e.g. "h:mm:ss AP t" becomes "h:mm:ss
    // AP".
    out = out.trimmed();
    // A locale whose long format has no seconds falls back to a fixed 24-hour pattern.
    if (!out.contains(QLatin1Char('s'))) out = QStringLiteral("HH:mm:ss");
    return locale.toString(at.time(), out);
}

QString snapshotLoadText(double cpuUsage) { return QStringLiteral("CPU: ") + kit::format("%.1f%%", cpuUsage); }

// mid returns fewer rows when the list is shorter, so 4 processes give 4 rows and an empty list
// gives none.
QList<ProcessInfoData> sensorsProcesses(const QList<ProcessInfoData>& top) { return top.mid(0, kSensorsProcessRows); }

QList<ProcessInfoData> memoryProcesses(const QList<ProcessInfoData>& top) {
    QList<ProcessInfoData> sorted = top;
    // A stable sort keeps processes with equal ids in their incoming order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProcessInfoData& a, const ProcessInfoData& b) { return a.id > b.id; });
    return sorted.mid(0, kMemoryProcessRows);
}

// A NaN pressure compares false, so it counts as not high.
bool pressureIsHigh(double pressure) { return pressure > 70; }

double pressureFill(double pressure) {
    if (!std::isfinite(pressure)) return 0;
    return std::clamp(pressure / 100.0, 0.0, 1.0);
}

QString memoryUsageText(double used, double total) {
    return kit::format("%.1f", used) + QStringLiteral(" GB / ") + kit::wholeNumberText(total) + QStringLiteral(" GB");
}

QString purgeSuccessText(double purgedGB) {
    return kit::format("Successfully optimized memory! Freed %.2f GB of inactive RAM.", purgedGB);
}

QList<ShameRow> shameRows(const QMap<QString, double>& shameList, bool lowPowerMode) {
    QList<ShameRow> rows;
    // QMap iterates keys in ascending order, so ties in the stable sort below stay in key order.
    for (auto it = shameList.cbegin(); it != shameList.cend(); ++it) rows.append({it.key(), it.value()});
    std::stable_sort(rows.begin(), rows.end(), [](const ShameRow& a, const ShameRow& b) { return a.drain > b.drain; });
    rows = rows.mid(0, kShameRows);
    // Dividing after the cut keeps the order, since every row is scaled alike; 9.0 is shown as
    // "3.00 units".
    if (lowPowerMode)
        for (ShameRow& r : rows) r.drain /= 3.0;
    return rows;
}

QString drainText(double drain) { return kit::format("%.2f units", drain); }

QString chargeText(int percentage) { return QString::number(percentage) + QLatin1Char('%'); }

bool isTrackerRemote(const QString& remote) {
    // "Google" with a capital letter does not match.
    return remote.contains(QLatin1String("google"), Qt::CaseSensitive) ||
           remote.contains(QLatin1String("tracker"), Qt::CaseSensitive);
}

std::optional<qint32> plainPid(const QString& text) {
    // At most 10 digits keeps the running value below 10^10, so the qint64 cannot overflow while
    // accumulating.
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        // Leading zeros pass: "007" gives 7.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    // "0" and "2147483648" both give nothing.
    if (value < 1 || value > std::numeric_limits<qint32>::max()) return std::nullopt;
    return static_cast<qint32>(value);
}

bool offersKill(const QString& pidText, qint64 ownPid) {
    const std::optional<qint32> pid = plainPid(pidText);
    return pid && mayActOn(*pid, ownPid);
}

double fanSpeed(const QList<double>& rpms) { return rpms.isEmpty() ? 0.0 : rpms.first(); }

QString fanSpeedText(double rpm) { return QStringLiteral("Fan Speed: ") + kit::wholeNumberText(rpm) + QStringLiteral(" RPM"); }

QString curveName(bool turbo) { return turbo ? QStringLiteral("TURBO OVERRIDE") : QStringLiteral("macOS System Auto"); }

double turnSeconds(bool turbo) { return turbo ? 0.4 : 1.2; }

}  // namespace vigil::MonitorRules
