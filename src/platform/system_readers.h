#pragma once
// The set of platform readers the telemetry provider samples through.
// Tests hand in fakes; the live system uses linuxDefaults().
#include <QString>
#include <memory>

#include "platform/cpu_ticks.h"
#include "platform/hardware_facts.h"
#include "platform/memory_stats.h"
#include "platform/network_counters.h"
#include "platform/socket_table.h"

namespace vigil {

struct SystemReaders {
    std::shared_ptr<CpuTicksReader> cpu;
    std::shared_ptr<MemoryReader> memory;
    std::shared_ptr<NetworkCounterReader> network;
    std::shared_ptr<HardwareFactsReader> hardware;
    // The TCP connection table from /proc; null (as linuxDefaults() leaves
    // it) lists connections with the open-files tool.
    std::shared_ptr<TcpSocketTable> sockets;

    // Readers of the running Linux system below `root` ("/" normally).
    static SystemReaders linuxDefaults(const QString& root = QStringLiteral("/"));
};

inline SystemReaders SystemReaders::linuxDefaults(const QString& root) {
    SystemReaders r;
    r.cpu = std::make_shared<ProcCpuTicksReader>(root);
    r.memory = std::make_shared<ProcMemoryReader>(root);
    r.network = std::make_shared<ProcNetworkCounterReader>(root);
    r.hardware = std::make_shared<LinuxHardwareFactsReader>(root);
    return r;
}

}  // namespace vigil
