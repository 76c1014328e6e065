#pragma once
// One history sample of the process monitor.
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QUuid>

#include "services/ProcessInfoData.h"

namespace vigil {

struct DVRSnapshot {
    QUuid id;                            // fresh random id per snapshot
    QDateTime timestamp;                 // moment of capture
    QList<ProcessInfoData> topProcesses; // the list published by the same tick
    double cpuUsage = 0;                 // overall processor load (percent) at capture
};

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::DVRSnapshot)
Q_DECLARE_METATYPE(QList<vigil::DVRSnapshot>)
