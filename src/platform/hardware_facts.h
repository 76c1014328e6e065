#pragma once
// Facts about the machine: model, processor, memory, operating system.
#include <QString>

namespace vigil {

class HardwareFactsReader {
public:
    virtual ~HardwareFactsReader() = default;
    // The machine's model identifier; empty when unknown.
    virtual QString modelIdentifier() = 0;
    // The processor's brand text as the system gives it (untrimmed); empty when unknown.
    virtual QString processorBrand() = 0;
    // Logical processors the system reports.
    virtual int logicalProcessorCount() = 0;
    virtual quint64 physicalMemoryBytes() = 0;
    // Human-readable operating-system version.
    virtual QString osVersion() = 0;
};

// Reads below `root`: /sys/class/dmi/id/product_name or /proc/device-tree/model,
// /proc/cpuinfo ("model name", else "Hardware"/"Model"), /proc/meminfo MemTotal,
// /etc/os-release (PRETTY_NAME, else NAME + VERSION). Each text is one line:
// control characters in what firmware or a file gives become spaces.
class LinuxHardwareFactsReader : public HardwareFactsReader {
public:
    explicit LinuxHardwareFactsReader(const QString& root = QStringLiteral("/"));
    QString modelIdentifier() override;
    QString processorBrand() override;
    int logicalProcessorCount() override;
    quint64 physicalMemoryBytes() override;
    QString osVersion() override;

private:
    QString m_root;
};

}  // namespace vigil
