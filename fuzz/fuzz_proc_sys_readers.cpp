// The /proc and /sys readers of the telemetry (processor ticks and topology,
// memory, interface counters, hardware facts) on a tree written from the input.
#include "fuzz_support.h"
#include "platform/system_readers.h"

VIGIL_FUZZ_INIT

namespace {
// Paths under the scratch root, one per input piece in this order; an empty piece deletes its
// file, so any of them can be missing in a run.
const char* const kFiles[] = {
    "proc/stat",          "proc/meminfo",           "proc/net/dev",
    "proc/cpuinfo",       "etc/os-release",         "sys/devices/cpu_atom/cpus",
    "sys/devices/cpu_core/cpus", "sys/devices/system/cpu/cpu0/cpu_capacity",
    "sys/devices/system/cpu/cpu1/cpu_capacity", "sys/block/zram0/mm_stat",
    "sys/class/dmi/id/product_name", "proc/device-tree/model",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString root = vigil::fuzz::scratch() + QStringLiteral("/proc-sys");
    // One piece per path; with fewer NUL bytes in the input the last pieces stay empty and their
    // files are removed.
    const auto parts = vigil::fuzz::pieces(data, size, std::size(kFiles));
    for (size_t i = 0; i < std::size(kFiles); ++i) vigil::fuzz::place(root, QString::fromLatin1(kFiles[i]), parts[i]);

    // The readers are built on the scratch tree just written.
    const vigil::SystemReaders readers = vigil::SystemReaders::linuxDefaults(root);
    readers.cpu->readTopology();
    // Read twice on the same files, exercising a read that follows an earlier one.
    readers.cpu->readTicks();
    readers.cpu->readTicks();
    readers.memory->readVmStatistics();
    readers.memory->readSwapUsedBytes();
    readers.memory->physicalMemoryBytes();
    readers.network->readByteSums();
    readers.hardware->modelIdentifier();
    readers.hardware->processorBrand();
    readers.hardware->logicalProcessorCount();
    readers.hardware->physicalMemoryBytes();
    readers.hardware->osVersion();
    return 0;
}
