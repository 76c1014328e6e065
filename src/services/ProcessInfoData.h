#pragma once
// One listed process of the process monitor.
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QString>

namespace vigil {

struct ProcessInfoData {
    qint32 id = 0;                 // process id
    QString name;                  // last path component of fullPath
    QString fullPath;              // executable path, or a bare name
    double cpuUsage = 0;           // percent (may pass 100 on several cores)
    double energyImpact = 0;       // cpuUsage × 0.8
    QIcon icon;                    // null when no icon was found
    bool isSuspended = false;      // frozen through the monitor when the row was built
    double totalBatteryDrain = 0;  // the name's accumulated drain right after this row's share

    bool hasIcon() const { return !icon.isNull(); }
};

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::ProcessInfoData)
Q_DECLARE_METATYPE(QList<vigil::ProcessInfoData>)
