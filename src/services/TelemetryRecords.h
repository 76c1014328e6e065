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

// One reading of the internal battery.
struct BatteryInfo {
    int percentage = 0;       // charge, %, truncated toward zero
    bool isCharging = false;
    int timeToEmpty = 0;      // minutes, as the power source reports them
    double wattage = 0.0;     // power through the battery, W, always >= 0
    bool isUnplugged = false; // running on battery power
    bool operator==(const BatteryInfo&) const = default;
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
Q_DECLARE_METATYPE(vigil::BatteryInfo)
Q_DECLARE_METATYPE(vigil::MachineHardwareInfo)
