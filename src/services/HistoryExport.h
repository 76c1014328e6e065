#pragma once
// CSV export of the processor-load history.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace vigil {

namespace HistoryExport {
inline const QString kHeader = QStringLiteral("Timestamp,CPUUsage%");

// "Vigilometer_History_" + seconds since 1970 (shortest round-trip) + ".csv".
QString fileName(const QDateTime& at);

// Header plus one row per entry, oldest first: row i of n is stamped
// now + (i − n) s as "yyyy-MM-dd HH:mm:ss +0000" (UTC). Every line ends in LF.
QString csvText(const QList<double>& history, const QDateTime& now);

// The private per-user export folder under the temporary folder, created
// with mode 0700. Nothing (and *error set) when it cannot be made safe: not
// a folder, a link, or owned by someone else.
std::optional<QString> exportFolder(QString* error = nullptr);

// Writes the history atomically and answers the file's path, or prints
// "Failed to write CSV: <why>" and answers nothing. Reads the shared clock.
std::optional<QString> write(const QList<double>& history);
}  // namespace HistoryExport

}  // namespace vigil
