#pragma once
// The high processor-load alert.
#include <QString>
#include <optional>

namespace vigil {

namespace CpuAlert {
inline constexpr double kThreshold = 90.0;  // fixed; the stored setting does not move it
inline const QString kIdentifier = QStringLiteral("HighCPU");
inline const QString kTitle = QStringLiteral("High CPU Usage Alert");

// The body for a load, its integer part truncated toward zero.
QString body(double cpuUsage);

// Posts the alert through the process-wide notifier when the load is above
// the threshold; returns true when it posted.
bool checkAndPost(double cpuUsage);
}  // namespace CpuAlert

}  // namespace vigil
