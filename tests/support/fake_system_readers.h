/*
 * Fakes for each platform reader the telemetry provider takes; each answers from public fields
 * that tests set directly. FakeReaders creates one of each, and readers() hands the same shared
 * pointers to a SystemReaders, so a test keeps handles to change answers after the provider holds
 * them.
 */
#pragma once
// Scriptable stand-ins for the platform readers of the telemetry provider.
#include <QVector>
#include <deque>
#include <memory>
#include <optional>

#include "platform/system_readers.h"

namespace vigil::test {

class FakeCpuTicksReader : public CpuTicksReader {
public:
    // Each readTicks() answers the next queued value (nullopt = a failed read);
    // when the queue is empty it repeats the last answer.
    std::optional<QVector<qint32>> readTicks() override {
        // Counted on every call, including repeated answers.
        ++calls;
        // Queue {A, nullopt} answers A, then nullopt, then nullopt forever; with nothing ever
        // queued, last stays nullopt and every read fails.
        if (!queue.empty()) {
            last = queue.front();
            queue.pop_front();
        }
        return last;
    }
    CoreTopology readTopology() override { return topology; }

    std::deque<std::optional<QVector<qint32>>> queue;
    std::optional<QVector<qint32>> last;
    CoreTopology topology;
    int calls = 0;
};

class FakeMemoryReader : public MemoryReader {
public:
    std::optional<VmStatistics> readVmStatistics() override { return vm; }
    quint64 physicalMemoryBytes() override { return physical; }
    std::optional<quint64> readSwapUsedBytes() override { return swapUsed; }

    // Defaults make each read succeed, with a default VmStatistics and zero swap; set nullopt to
    // script a failed read.
    std::optional<VmStatistics> vm = VmStatistics{};
    // 16 << 30 is 17179869184 bytes, 16 GiB.
    quint64 physical = 16ull << 30;
    std::optional<quint64> swapUsed = 0;
};

class FakeNetworkCounterReader : public NetworkCounterReader {
public:
    std::optional<NetworkByteSums> readByteSums() override { return sums; }
    std::optional<NetworkByteSums> sums = NetworkByteSums{};
};

class FakeHardwareFactsReader : public HardwareFactsReader {
public:
    QString modelIdentifier() override { return identifier; }
    QString processorBrand() override { return brand; }
    int logicalProcessorCount() override { return processors; }
    quint64 physicalMemoryBytes() override { return physical; }
    QString osVersion() override { return os; }

    QString identifier;
    QString brand;
    int processors = 8;
    // A separate field from FakeMemoryReader::physical; changing one does not change the other.
    quint64 physical = 16ull << 30;
    QString os = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
};

// A full set of fakes with handles to each.
struct FakeReaders {
    std::shared_ptr<FakeCpuTicksReader> cpu = std::make_shared<FakeCpuTicksReader>();
    std::shared_ptr<FakeMemoryReader> memory = std::make_shared<FakeMemoryReader>();
    std::shared_ptr<FakeNetworkCounterReader> network = std::make_shared<FakeNetworkCounterReader>();
    std::shared_ptr<FakeHardwareFactsReader> hardware = std::make_shared<FakeHardwareFactsReader>();

    // Copies the shared pointers, so the readers and these handles are the same objects.
    SystemReaders readers() const {
        SystemReaders r;
        r.cpu = cpu;
        r.memory = memory;
        r.network = network;
        r.hardware = hardware;
        return r;
    }
};

}  // namespace vigil::test
