/*
 * Builds the text of the high-load alert and posts it through the shared notifier only when the
 * load is above the fixed threshold.
 */
#include "services/CpuAlert.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/user_notifications.h"

namespace vigil {

QString CpuAlert::body(double cpuUsage) {
    // Loads are percentages; clamp before the integer conversion all the same.
    double t = std::trunc(cpuUsage);
    // NaN survives both trunc and clamp, and converting NaN to int is undefined, so it is shown as
    // 0.
    if (std::isnan(t)) t = 0;
    t = std::clamp(t, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    return QStringLiteral("System CPU usage is at %1%. Consider checking intensive processes.")
        .arg(static_cast<int>(t));
}

bool CpuAlert::checkAndPost(double cpuUsage) {
    // Written negated so that NaN also returns false; 90.0 exactly does not post, while 90.1 does.
    if (!(cpuUsage > kThreshold)) return false;
    UserNotifier::shared().post(kIdentifier, kTitle, body(cpuUsage));
    return true;
}

}  // namespace vigil
