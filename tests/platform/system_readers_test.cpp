/*
 * Tests the Linux system readers on prepared machine trees, a hand-built root, an empty root and a
 * crafted root. ProcCpuTicksReader turns per-processor stat rows into four counters each and
 * splits processors into efficiency and performance sets. ProcMemoryReader and
 * ProcNetworkCounterReader derive memory, swap and interface byte figures.
 * LinuxHardwareFactsReader reports model, brand, processor count, memory and system name.
 * SystemReaders::linuxDefaults builds one of each over a root; with nothing under it, readings are
 * empty or zero, except two facts that come from the running system.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/system_readers.h"
#include "support/test_env.h"

using namespace vigil;

namespace {
// Each machine name is a folder under the fixture path's machines directory, used as the reader's
// root.
QString machine(const char* name) { return test::fixturePath(QStringLiteral("/machines/")) + QString::fromLatin1(name); }
// Memory figures are given in KiB, so expected bytes are multiplied by this.
constexpr quint64 KiB = 1024;
}  // namespace

TEST(CpuTicksReaderTest, MapsProcStatFieldsAndPutsEfficiencyProcessorsFirst) {
    struct Case {
        const char* machine;
        std::optional<int> efficiency, performance;
        QVector<qint32> ticks;
    };
    // Ticks come as four values per processor, with the efficiency processors' groups first.
    const Case cases[] = {
        // Intel hybrid: cpu_atom lists 2-3. Fields: user; system+irq+softirq+steal;
        // idle+iowait; nice. cpu3's user counter is past 2^32 and is handed over truncated.
        {"hybrid", 2, 2, {300, 30, 3007, 3, 100, 40, 4008, 4, 100, 16, 1005, 1, 200, 20, 2006, 2}},
        // big.LITTLE by capacity: 0-3 are the lower-capacity processors.
        {"arm", 4, 2, {1, 0, 10, 0, 2, 0, 20, 0, 3, 0, 30, 0, 4, 0, 40, 0, 5, 0, 50, 0, 6, 0, 60, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        ProcCpuTicksReader reader(machine(c.machine));
        const CoreTopology topology = reader.readTopology();
        // Each count is of logical processors in one set; an unset value means the reader found no
        // split.
        EXPECT_EQ(topology.efficiencyLogicalCpus, c.efficiency);
        EXPECT_EQ(topology.performanceLogicalCpus, c.performance);
        const auto ticks = reader.readTicks();
        ASSERT_TRUE(ticks.has_value());
        EXPECT_EQ(*ticks, c.ticks);
    }
}

TEST(CpuTicksReaderTest, ProcessorNumbersBeyondAnyMachineAreNotProcessors) {
    QTemporaryDir root;
    const auto write = [&](const QString& rel, const QByteArray& text) {
        QDir().mkpath(QFileInfo(root.path() + rel).path());
        QFile f(root.path() + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Only the cpu0 and cpu1 rows are processor rows; the aggregate cpu row and the intr line give
    // no ticks.
    write("/proc/stat", "cpu  0 0 0 0\ncpu0 1 0 0 10\ncpu1 2 0 0 20\nintr 0\n");
    // A hybrid list naming numbers no machine has: only 0 and 1 count.
    write("/sys/devices/cpu_atom/cpus", "1,1999999999\n");
    write("/sys/devices/cpu_core/cpus", "0,2147483640-2147483647\n");
    {
        ProcCpuTicksReader reader(root.path());
        // The oversized entries are dropped, leaving 1 as the only efficiency processor and 0 as
        // the only performance processor.
        EXPECT_EQ(reader.efficiencyCpus(), QList<int>{1});
        const CoreTopology topology = reader.readTopology();
        EXPECT_EQ(topology.efficiencyLogicalCpus, 1);
        EXPECT_EQ(topology.performanceLogicalCpus, 1);
        // cpu1 comes first as the efficiency processor. Its "2 0 0 20" (user, nice, system, idle)
        // becomes user 2, system 0, idle 20, nice 0; cpu0's "1 0 0 10" becomes 1, 0, 10, 0.
        EXPECT_EQ(reader.readTicks(), (QVector<qint32>{2, 0, 20, 0, 1, 0, 10, 0}));
    }
    // By capacity: a folder "cpu1999999999" is no processor, so only cpu0 is
    // left and there are no levels.
    QDir(root.path() + "/sys/devices").removeRecursively();
    write("/sys/devices/system/cpu/cpu0/cpu_capacity", "1024\n");
    write("/sys/devices/system/cpu/cpu1999999999/cpu_capacity", "512\n");
    // A fresh reader over the changed tree, where only capacity files remain.
    ProcCpuTicksReader reader(root.path());
    EXPECT_EQ(reader.efficiencyCpus(), QList<int>{});
    // A single processor leaves nothing to split, so no efficiency count is given.
    EXPECT_EQ(reader.readTopology().efficiencyLogicalCpus, std::nullopt);
}

TEST(SystemReadersTest, AMissingTreeGivesNoReadings) {
    QTemporaryDir empty;
    // Every reader is rooted at the same empty folder.
    const SystemReaders r = SystemReaders::linuxDefaults(empty.path());
    EXPECT_FALSE(r.cpu->readTicks().has_value());
    const CoreTopology t = r.cpu->readTopology();
    EXPECT_FALSE(t.efficiencyLogicalCpus.has_value());
    EXPECT_FALSE(t.performanceLogicalCpus.has_value());
    EXPECT_FALSE(r.memory->readVmStatistics().has_value());
    EXPECT_FALSE(r.memory->readSwapUsedBytes().has_value());
    EXPECT_EQ(r.memory->physicalMemoryBytes(), 0u);
    EXPECT_FALSE(r.network->readByteSums().has_value());
    EXPECT_EQ(r.hardware->modelIdentifier(), QString());
    EXPECT_EQ(r.hardware->processorBrand(), QString());
    // The processor count does not come from the tree here; it equals the online count sysconf
    // reports for this machine.
    EXPECT_EQ(r.hardware->logicalProcessorCount(), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(r.hardware->physicalMemoryBytes(), 0u);
    // osVersion is expected to be non-empty even with no files under the root.
    EXPECT_FALSE(r.hardware->osVersion().isEmpty());
}

TEST(MemoryReaderTest, ReadsMeminfoZswapAndZram) {
    struct Case {
        const char* machine;
        quint64 active, wired, compressed, physical;
        std::optional<quint64> swapUsed;
    };
    const Case cases[] = {
        {"hybrid", 4194304 * KiB, (10240 + 20480 + 30720 + 40960) * KiB, 1024 * KiB + 3072 + 1024, 16384000 * KiB,
         1048576 * KiB},
        {"arm", 1048576 * KiB, 0, 0, 8192000 * KiB, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        ProcMemoryReader reader(machine(c.machine));
        const auto vm = reader.readVmStatistics();
        ASSERT_TRUE(vm.has_value());
        EXPECT_EQ(vm->activeBytes, c.active);
        EXPECT_EQ(vm->wiredBytes, c.wired);
        EXPECT_EQ(vm->compressedBytes, c.compressed);
        EXPECT_EQ(reader.physicalMemoryBytes(), c.physical);
        EXPECT_EQ(reader.readSwapUsedBytes(), c.swapUsed);
        EXPECT_EQ(reader.readSwapUsedBytes(), c.swapUsed) << "a swap read on its own reads the file again";
    }
}

TEST(NetworkCounterReaderTest, SumsEveryInterfaceIncludingLoopback) {
    ProcNetworkCounterReader reader(machine("hybrid"));
    const auto sums = reader.readByteSums();
    ASSERT_TRUE(sums.has_value());
    EXPECT_EQ(sums->down, 1000u + 5000000000u + 20u);  // past 2^32: the 64-bit counters are kept
    EXPECT_EQ(sums->up, 1000u + 300u + 40u);
}

TEST(HardwareFactsReaderTest, ModelProcessorAndSystemFromTheTree) {
    struct Case {
        const char* machine;
        QString identifier, brand;
        int processors;
        quint64 memory;
        QString os;
    };
    const Case cases[] = {
        {"hybrid", "Standard PC (Q35 + ICH9, 2009)", "13th Gen Intel(R) Core(TM) i7-1360P  ", 4, 16384000 * KiB,
         "Debian GNU/Linux 12 (bookworm)"},
        {"arm", "Raspberry Pi 5 Model B Rev 1.0", "BCM2835", 2, 8192000 * KiB, "Example OS 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        LinuxHardwareFactsReader reader(machine(c.machine));
        EXPECT_EQ(reader.modelIdentifier(), c.identifier);
        EXPECT_EQ(reader.processorBrand(), c.brand);
        EXPECT_EQ(reader.logicalProcessorCount(), c.processors);
        EXPECT_EQ(reader.physicalMemoryBytes(), c.memory);
        EXPECT_EQ(reader.osVersion(), c.os);
    }
}

// Firmware and system files can hold any bytes: each fact comes out as one
// line, every control character a space.
TEST(HardwareFactsReaderTest, ControlCharactersInFactsBecomeSpaces) {
    LinuxHardwareFactsReader reader(machine("crafted"));
    // The visible text around each replaced byte, such as [2J, stays in place; only the control
    // character itself becomes a space.
    EXPECT_EQ(reader.modelIdentifier(), QStringLiteral("Vigil Book Processor: Fake 9000  [2J Pro Max"));
    EXPECT_EQ(reader.processorBrand(), QStringLiteral("Apple M2 [8m Pro "));
    EXPECT_EQ(reader.osVersion(), QStringLiteral("Crafted ]0;OS  1"));
}
