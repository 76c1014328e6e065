#pragma once
// Processor tick counters and core topology.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>
#include <optional>

namespace vigil {

// Logical processors per performance level, as far as the machine reports them.
// Level 1 = efficiency cores, level 0 = performance cores; absent when the
// machine has no such levels.
struct CoreTopology {
    std::optional<int> efficiencyLogicalCpus;   // "perflevel1"
    std::optional<int> performanceLogicalCpus;  // "perflevel0"
};

class CpuTicksReader {
public:
    virtual ~CpuTicksReader() = default;
    // Four counters per processor in the order user, system, idle, nice, as
    // 32-bit values (the low 32 bits of the kernel's counters), efficiency
    // processors first. nullopt when the counters cannot be read.
    virtual std::optional<QVector<qint32>> readTicks() = 0;
    virtual CoreTopology readTopology() = 0;
};

// Reads /proc/stat and the /sys topology under `root` ("/" on a live system).
//  - ticks: user; system + irq + softirq + steal; idle + iowait; nice
//  - topology: Intel hybrid parts list /sys/devices/cpu_atom/cpus (efficiency)
//    and /sys/devices/cpu_core/cpus (performance); other machines with mixed
//    cpu_capacity values count the lower-capacity processors as efficiency.
class ProcCpuTicksReader : public CpuTicksReader {
public:
    explicit ProcCpuTicksReader(const QString& root = QStringLiteral("/"));
    std::optional<QVector<qint32>> readTicks() override;
    CoreTopology readTopology() override;

    // Processor numbers of the efficiency cluster (ordered first in readTicks()).
    QList<int> efficiencyCpus() const { return m_efficiencyCpus; }

private:
    void loadTopology();
    void indexTopology();

    QString m_root;
    QByteArray m_statPath;
    QByteArray m_buffer;
    QList<int> m_efficiencyCpus;
    QList<int> m_performanceCpus;
    QVector<bool> m_isEfficiency;  // by processor number
    bool m_hasLevels = false;
    QVector<qint32> m_rows;       // scratch: per processor number
    QVector<int> m_seen;          // scratch: processor numbers in file order
};

}  // namespace vigil
