#pragma once
// Machine-wide memory figures.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vigil {

// Memory in use by kind, in bytes.
struct VmStatistics {
    quint64 activeBytes = 0;      // application (anonymous) memory
    quint64 wiredBytes = 0;       // memory the kernel cannot reclaim or page out
    quint64 compressedBytes = 0;  // memory held by the compressed pool
};

class MemoryReader {
public:
    virtual ~MemoryReader() = default;
    virtual std::optional<VmStatistics> readVmStatistics() = 0;
    // Installed memory as the system reports it, bytes (0 when unknown).
    virtual quint64 physicalMemoryBytes() = 0;
    // Swap in use, bytes; nullopt when it cannot be read.
    virtual std::optional<quint64> readSwapUsedBytes() = 0;
};

// Reads /proc/meminfo (and the zram devices under /sys/block) below `root`.
//  active = AnonPages; wired = Unevictable + SUnreclaim + KernelStack + PageTables;
//  compressed = Zswap pool + zram memory in use; physical = MemTotal;
//  swap used = SwapTotal - SwapFree.
class ProcMemoryReader : public MemoryReader {
public:
    explicit ProcMemoryReader(const QString& root = QStringLiteral("/"));
    std::optional<VmStatistics> readVmStatistics() override;
    quint64 physicalMemoryBytes() override;
    std::optional<quint64> readSwapUsedBytes() override;

private:
    struct MemInfo {
        quint64 memTotal = 0, anonPages = 0, unevictable = 0, sUnreclaim = 0, kernelStack = 0,
                pageTables = 0, zswap = 0, swapTotal = 0, swapFree = 0;
        bool hasTotal = false, hasSwap = false, hasAnon = false;
    };
    std::optional<MemInfo> readMemInfo();
    quint64 zramBytes();
    void findZramDevices();

    QString m_root;
    QByteArray m_memInfoPath;
    QByteArray m_buffer;
    QList<QByteArray> m_zramStatPaths;
    int m_readsSinceZramScan = 0;
    std::optional<MemInfo> m_lastInfo;  // reused by the swap read right after a statistics read
    bool m_lastInfoFresh = false;
    quint64 m_physical = 0;
};

}  // namespace vigil
