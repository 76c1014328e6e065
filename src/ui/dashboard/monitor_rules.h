#pragma once
// The rules behind the dashboard's monitoring pages (History, Sensors,
// Memory, Power, Network, Fans): which rows they list, how they write their
// figures and which colour a state takes. Pure functions, so the pages only
// place what these return.
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <optional>

#include "services/ProcessInfoData.h"

namespace vigil::MonitorRules {

// ---- Shared
// A whole number (truncated toward zero) followed by a unit: 99.9 and "%"
// give "99%". A figure that is not finite or out of range shows "--".
QString wholeWithUnit(double value, const QString& unit);
// Whether a listed process may get a freeze or kill button: pid 2 or more
// and not this application (ownPid).
bool mayActOn(qint64 pid, qint64 ownPid);

// ---- History
// The snapshot's time of day with seconds in the locale's time style
// (without a zone name).
QString timeOfDayText(const QDateTime& at, const QLocale& locale = QLocale());
// "CPU: 37.5%".
QString snapshotLoadText(double cpuUsage);

// ---- Sensors
inline constexpr int kSensorsProcessRows = 10;
QList<ProcessInfoData> sensorsProcesses(const QList<ProcessInfoData>& top);

// ---- Memory
inline constexpr int kMemoryProcessRows = 5;
// The first five after a stable sort by pid, highest first.
QList<ProcessInfoData> memoryProcesses(const QList<ProcessInfoData>& top);
// Red above 70 %, green otherwise (70 itself is green).
bool pressureIsHigh(double pressure);
// Share of the bar's width the fill takes: pressure / 100 within 0..1
// (a pressure that is not finite draws no fill).
double pressureFill(double pressure);
// "12.3 GB / 16 GB": used with one decimal, total truncated.
QString memoryUsageText(double used, double total);
QString purgeSuccessText(double purgedGB);

// ---- Power
struct ShameRow {
    QString name;
    double drain = 0;  // as shown (divided by 3 in low-power mode)
    bool operator==(const ShameRow&) const = default;
};
inline constexpr int kShameRows = 3;
// The three largest drains, largest first; equal drains keep map order.
QList<ShameRow> shameRows(const QMap<QString, double>& shameList, bool lowPowerMode);
QString drainText(double drain);      // "3.00 units"
QString chargeText(int percentage);   // "87%"

// ---- Network
// A remote address that looks like a tracker: it contains "google" or
// "tracker" (case-sensitive, literal).
bool isTrackerRemote(const QString& remote);
// A pid written as plain positive decimal digits (no sign, no blanks) that
// fits a signed 32-bit id; nothing otherwise.
std::optional<qint32> plainPid(const QString& text);
// Whether a connection row offers the kill button: a plain pid that may be
// signalled (2 or more, not this application).
bool offersKill(const QString& pidText, qint64 ownPid);

// ---- Fans
// The first entry of the list; 0 when it is empty.
double fanSpeed(const QList<double>& rpms);
// "Fan Speed: 6812 RPM" (truncated; "--" when the figure is not a number).
QString fanSpeedText(double rpm);
QString curveName(bool turbo);
// Seconds per turn of the fan symbol.
double turnSeconds(bool turbo);

}  // namespace vigil::MonitorRules
