#pragma once
// Value records of the telemetry provider.
#include <QMetaType>
#include <QString>

namespace vigil {

// One established TCP connection as listed by the connection sampler.
struct ActiveConnection {
    QString remote;
    QString status;
    QString processName;
    QString pid;
    bool operator==(const ActiveConnection&) const = default;
};

// A description of the machine for the System Info page and its report.
struct MachineHardwareInfo {
    QString modelName;
    QString modelIdentifier;
    QString processor;
    double physicalMemoryGB = 0.0;
    int cpuCores = 0;
    int performanceCores = 0;
    int efficiencyCores = 0;
    int gpuCores = 0;
    QString neuralEngine;
    QString osVersion;
    QString serialNumber;
    QString memoryBandwidth;
    bool operator==(const MachineHardwareInfo&) const = default;
};

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::ActiveConnection)
Q_DECLARE_METATYPE(vigil::MachineHardwareInfo)
