#pragma once
// One probed listening port: how long a TCP connect to it took.
#include <QList>
#include <QMetaType>
#include <QString>

namespace vigil {

namespace PortLatencyStatus {
inline const QString Online = QStringLiteral("Online");
inline const QString Offline = QStringLiteral("Offline");
}  // namespace PortLatencyStatus

struct PortLatencyInfo {
    qint64 port = 0;
    QString processName;
    qint32 pid = 0;
    double latencyMs = 0;                        // 0 when offline
    QString status = PortLatencyStatus::Offline;  // "Online" or "Offline"

    // The port, a hyphen and the pid, both in decimal ("11434-4321").
    QString id() const { return QString::number(port) + QLatin1Char('-') + QString::number(pid); }
    bool isOnline() const { return status == PortLatencyStatus::Online; }
    bool operator==(const PortLatencyInfo&) const = default;
};

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::PortLatencyInfo)
