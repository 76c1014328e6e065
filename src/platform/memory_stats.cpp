/*
 * Turns /proc/meminfo and the mm_stat files of the zram block devices under a chosen root into
 * memory figures. readVmStatistics parses meminfo, keeps the result and marks it fresh; the next
 * readSwapUsedBytes uses that kept copy instead of reading the file again and clears the mark, so
 * a swap read with no statistics read before it reads the file itself. The zram device list is
 * found in the constructor and found again on every 60th zram read. Physical memory keeps the last
 * MemTotal seen.
 */
#include "platform/memory_stats.h"

#include <QDir>

#include <string_view>

#include "platform/proc_text.h"

namespace vigil {

namespace {
// Devices may be added while we run; look again now and then.
constexpr int kZramRescanEvery = 60;
}  // namespace

ProcMemoryReader::ProcMemoryReader(const QString& root)
    : m_root(root), m_memInfoPath(proc::joinRoot(root, "/proc/meminfo")) {
    // Taking MemTotal here gives physicalMemoryBytes a value before the first statistics read; it
    // stays 0 when meminfo cannot be read or has no MemTotal line.
    findZramDevices();
    if (const auto info = readMemInfo(); info && info->hasTotal) m_physical = info->memTotal;
}

void ProcMemoryReader::findZramDevices() {
    // Clearing first drops devices that have gone away; resetting the counter restarts the 60-read
    // interval.
    m_zramStatPaths.clear();
    const QDir block(QString::fromLocal8Bit(proc::joinRoot(m_root, "/sys/block")));
    const QStringList devices = block.entryList({QStringLiteral("zram*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& d : devices) m_zramStatPaths.append(block.filePath(d + QStringLiteral("/mm_stat")).toLocal8Bit());
    m_readsSinceZramScan = 0;
}

quint64 ProcMemoryReader::zramBytes() {
    // The counter is raised before the test, so after a scan reads 1 to 59 use the old list and
    // read 60 scans again before summing.
    if (++m_readsSinceZramScan >= kZramRescanEvery) findZramDevices();
    quint64 total = 0;
    QByteArray buf;
    for (const QByteArray& path : m_zramStatPaths) {
        // A device that cannot be read, for instance one removed since the scan, adds nothing.
        if (!proc::readFile(path, buf)) continue;
        // mm_stat: orig_data_size compr_data_size mem_used_total ...
        const std::string_view text = proc::textOf(buf);
        size_t pos = 0;
        // The first two fields are parsed only to move pos past them; the third, mem_used_total,
        // is summed, and a device whose third field does not parse adds nothing.
        proc::parseUnsigned(text, pos);
        proc::parseUnsigned(text, pos);
        if (const auto used = proc::parseUnsigned(text, pos)) total += *used;
    }
    return total;
}

std::optional<ProcMemoryReader::MemInfo> ProcMemoryReader::readMemInfo() {
    if (!proc::readFile(m_memInfoPath, m_buffer)) return std::nullopt;
    const std::string_view text = proc::textOf(m_buffer);
    MemInfo info;
    bool hasSwapTotal = false, hasSwapFree = false;
    size_t lineStart = 0;
    for (std::string_view line; proc::nextLine(text, lineStart, line);) {
        const size_t colon = line.find(':');
        // Lines without a colon, and lines whose value is not a number, are skipped.
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        size_t pos = colon + 1;
        const auto value = proc::parseUnsigned(line, pos);
        if (!value) continue;
        // For example "MemTotal: 16384 kB" gives 16384 * 1024 = 16777216 bytes.
        const quint64 bytes = *value * 1024;  // values are in kB
        if (key == "MemTotal") { info.memTotal = bytes; info.hasTotal = true; }
        else if (key == "AnonPages") { info.anonPages = bytes; info.hasAnon = true; }
        else if (key == "Unevictable") info.unevictable = bytes;
        else if (key == "SUnreclaim") info.sUnreclaim = bytes;
        else if (key == "KernelStack") info.kernelStack = bytes;
        else if (key == "PageTables") info.pageTables = bytes;
        else if (key == "Zswap") info.zswap = bytes;
        else if (key == "SwapTotal") { info.swapTotal = bytes; hasSwapTotal = true; }
        else if (key == "SwapFree") { info.swapFree = bytes; hasSwapFree = true; }
    }
    // Swap counts as known only when both lines were seen, so a missing line makes
    // readSwapUsedBytes give nullopt instead of using 0.
    info.hasSwap = hasSwapTotal && hasSwapFree;
    return info;
}

std::optional<VmStatistics> ProcMemoryReader::readVmStatistics() {
    // Kept even when the read failed or lacks AnonPages, so the swap read that follows sees the
    // same result rather than reading again.
    m_lastInfo = readMemInfo();
    m_lastInfoFresh = true;
    if (!m_lastInfo || !m_lastInfo->hasAnon) return std::nullopt;
    // Without MemTotal the earlier physical value stays.
    if (m_lastInfo->hasTotal) m_physical = m_lastInfo->memTotal;
    VmStatistics s;
    s.activeBytes = m_lastInfo->anonPages;
    s.wiredBytes = m_lastInfo->unevictable + m_lastInfo->sUnreclaim + m_lastInfo->kernelStack + m_lastInfo->pageTables;
    // Calling zramBytes here advances the rescan counter once per statistics read.
    s.compressedBytes = m_lastInfo->zswap + zramBytes();
    return s;
}

quint64 ProcMemoryReader::physicalMemoryBytes() { return m_physical; }

std::optional<quint64> ProcMemoryReader::readSwapUsedBytes() {
    // The kept copy is used at most once: a second swap read in a row reads the file again.
    std::optional<MemInfo> info = m_lastInfoFresh ? m_lastInfo : readMemInfo();
    m_lastInfoFresh = false;
    if (!info || !info->hasSwap) return std::nullopt;
    // Clamped to 0 when SwapFree exceeds SwapTotal, so the unsigned subtraction cannot wrap; e.g.
    // 2 GiB total and 0.5 GiB free give 1.5 GiB.
    return info->swapTotal >= info->swapFree ? info->swapTotal - info->swapFree : 0;
}

}  // namespace vigil
