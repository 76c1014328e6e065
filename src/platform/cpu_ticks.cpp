/*
 * Reads per-processor tick counters from /proc/stat under an optional root and returns four 32-bit
 * values per processor, with efficiency processors first when the machine has two levels. The
 * constructor settles the topology once, either from the cpu_atom/cpu_core lists or from
 * per-processor cpu_capacity. indexTopology() turns the efficiency list into a lookup that
 * readTicks() uses on each call. readTicks() reuses its buffers across calls and returns nothing
 * when the file can't be read or lists no processor.
 */
#include "platform/cpu_ticks.h"

#include <QDir>

#include <algorithm>
#include <string_view>

#include "platform/proc_text.h"

namespace vigil {

ProcCpuTicksReader::ProcCpuTicksReader(const QString& root)
    : m_root(root), m_statPath(proc::joinRoot(root, "/proc/stat")) {
    loadTopology();
    // indexTopology() reads m_efficiencyCpus, so it must run after loadTopology().
    indexTopology();
}

void ProcCpuTicksReader::loadTopology() {
    const QString atom = proc::readTrimmed(proc::joinRoot(m_root, "/sys/devices/cpu_atom/cpus"));
    const QString core = proc::readTrimmed(proc::joinRoot(m_root, "/sys/devices/cpu_core/cpus"));
    // Both lists must exist and parse to non-empty sets; otherwise both are cleared and capacities
    // decide.
    if (!atom.isEmpty() && !core.isEmpty()) {
        m_efficiencyCpus = proc::parseCpuList(atom);
        m_performanceCpus = proc::parseCpuList(core);
        m_hasLevels = !m_efficiencyCpus.isEmpty() && !m_performanceCpus.isEmpty();
        if (m_hasLevels) return;
    }
    m_efficiencyCpus.clear();
    m_performanceCpus.clear();

    // Capacity-based topology (big.LITTLE and similar).
    const QDir cpuDir(QString::fromLocal8Bit(proc::joinRoot(m_root, "/sys/devices/system/cpu")));
    QList<QPair<int, long>> capacities;
    const QStringList entries = cpuDir.entryList({QStringLiteral("cpu*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool ok = false;
        const int n = name.mid(3).toInt(&ok);
        // Entries such as "cpufreq" also match "cpu*"; their suffix is not a number, so they are
        // skipped.
        if (!ok || n < 0 || n >= proc::kMaxCpus) continue;
        const QString cap = proc::readTrimmed(cpuDir.filePath(name + QStringLiteral("/cpu_capacity")).toLocal8Bit());
        bool capOk = false;
        const long c = cap.toLong(&capOk);
        if (capOk) capacities.append({n, c});
    }
    if (capacities.isEmpty()) return;
    long maxCap = 0;
    for (const auto& [n, c] : capacities) maxCap = std::max(maxCap, c);
    // Processors below the highest capacity count as efficiency ones: capacities 512, 512, 1024,
    // 1024 give two of each. Equal capacities everywhere give no efficiency processor, and the
    // lists are cleared below.
    for (const auto& [n, c] : capacities) (c < maxCap ? m_efficiencyCpus : m_performanceCpus).append(n);
    std::sort(m_efficiencyCpus.begin(), m_efficiencyCpus.end());
    std::sort(m_performanceCpus.begin(), m_performanceCpus.end());
    m_hasLevels = !m_efficiencyCpus.isEmpty() && !m_performanceCpus.isEmpty();
    if (!m_hasLevels) {
        m_efficiencyCpus.clear();
        m_performanceCpus.clear();
    }
}

void ProcCpuTicksReader::indexTopology() {
    m_isEfficiency.clear();
    for (int cpu : m_efficiencyCpus) {
        if (cpu < 0 || cpu >= proc::kMaxCpus) continue;
        // The vector grows only up to the highest efficiency processor; the lookup in readTicks()
        // treats anything past its end as not efficiency.
        if (cpu >= m_isEfficiency.size()) m_isEfficiency.resize(cpu + 1, false);
        m_isEfficiency[cpu] = true;
    }
}

CoreTopology ProcCpuTicksReader::readTopology() {
    if (!m_hasLevels) return {};
    return {static_cast<int>(m_efficiencyCpus.size()), static_cast<int>(m_performanceCpus.size())};
}

std::optional<QVector<qint32>> ProcCpuTicksReader::readTicks() {
    if (!proc::readFile(m_statPath, m_buffer)) return std::nullopt;
    const std::string_view text = proc::textOf(m_buffer);

    m_seen.clear();
    m_rows.clear();
    size_t lineStart = 0;
    for (std::string_view line; proc::nextLine(text, lineStart, line);) {
        // Per-processor lines are "cpuN ..."; the aggregate "cpu " line is skipped.
        if (line.size() < 4 || line.substr(0, 3) != "cpu" || line[3] < '0' || line[3] > '9') {
            // Once per-processor lines have been seen, the first line not starting with "cpu" ends
            // the scan.
            if (!m_seen.isEmpty() && line.substr(0, 3) != "cpu") break;  // past the cpu block
            continue;
        }
        size_t pos = 3;
        const auto cpu = proc::parseUnsigned(line, pos);
        if (!cpu) continue;
        std::uint64_t f[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // user nice system idle iowait irq softirq steal
        // A line with fewer than four fields (no idle) is skipped. Missing later fields stay zero.
        if (proc::parseUnsignedFields(line, pos, f, 8) < 4) continue;
        // The counters are handed over as their low 32 bits; deltas use
        // wrap-around arithmetic, so truncation keeps them exact.
        const auto low = [](std::uint64_t v) { return static_cast<qint32>(static_cast<std::uint32_t>(v)); };
        m_seen.append(static_cast<int>(*cpu));
        m_rows.append(low(f[0]));                        // user
        // For example, system 100, irq 5, softirq 7 and steal 0 give 112.
        m_rows.append(low(f[2] + f[5] + f[6] + f[7]));   // system + irq + softirq + steal
        m_rows.append(low(f[3] + f[4]));                 // idle + iowait
        m_rows.append(low(f[1]));                        // nice
    }
    if (m_seen.isEmpty()) return std::nullopt;

    QVector<qint32> ticks;
    ticks.reserve(m_rows.size());
    const auto appendCpu = [&](int index) {
        for (int k = 0; k < 4; ++k) ticks.append(m_rows[index * 4 + k]);
    };
    // Without an efficiency set, the rows keep the file's order.
    if (m_efficiencyCpus.isEmpty()) {
        ticks = m_rows;
        return ticks;
    }
    // Efficiency processors first, then the rest, each in processor order.
    const auto isEfficiency = [this](int cpu) {
        return cpu >= 0 && cpu < m_isEfficiency.size() && m_isEfficiency[cpu];
    };
    // For example, with efficiency processors 4 and 5 and rows for 0 to 5, rows 4 and 5 come
    // first, then 0 to 3.
    for (int i = 0; i < m_seen.size(); ++i)
        if (isEfficiency(m_seen[i])) appendCpu(i);
    for (int i = 0; i < m_seen.size(); ++i)
        if (!isEfficiency(m_seen[i])) appendCpu(i);
    return ticks;
}

}  // namespace vigil
