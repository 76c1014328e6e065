// One process-monitor tick on this machine against one run of the
// process-status tool it stands in for. Both report the processor time they
// cost (the tool's own time is counted as the child's), per iteration.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <sys/resource.h>

#include "platform/process_table.h"
#include "services/ProcessMonitor.h"

namespace {

double cpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void BM_ProcessMonitorTick(benchmark::State& state) {
    auto table = std::make_shared<vigil::ProcProcessTable>();
    vigil::ProcessMonitor::Environment env = vigil::ProcessMonitor::Environment::system();
    env.readTable = [table] { return table->read(); };
    env.systemCpuUsage = [] { return 0.0; };
    vigil::ProcessMonitor monitor(env, false);
    monitor.updateProcesses();  // the first read has no interval yet
    const double before = cpuMs(RUSAGE_SELF);
    for (auto _ : state) monitor.updateProcesses();
    state.counters["processes"] = table->lastRowCount();
    state.counters["rows"] = double(monitor.topProcesses().size());
    state.counters["cpu_ms_per_tick"] = (cpuMs(RUSAGE_SELF) - before) / double(state.iterations());
}
BENCHMARK(BM_ProcessMonitorTick)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsOnce(benchmark::State& state) {
    int lines = 0;
    const double before = cpuMs(RUSAGE_SELF) + cpuMs(RUSAGE_CHILDREN);
    for (auto _ : state) {
        QProcess ps;
        ps.start("/bin/ps", {"-Ao", "pid,pcpu,comm"});
        ps.waitForFinished(10000);
        lines = int(ps.readAllStandardOutput().count('\n'));
    }
    state.counters["processes"] = lines - 1;
    state.counters["cpu_ms_per_run"] = (cpuMs(RUSAGE_SELF) + cpuMs(RUSAGE_CHILDREN) - before) / double(state.iterations());
}
BENCHMARK(BM_PsOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
