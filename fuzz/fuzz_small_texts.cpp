// Short outside texts read one value each: the ping tool's echo time, a
// kernel CPU list.
#include "fuzz_support.h"
#include "platform/proc_text.h"
#include "services/PingService.h"

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    vigil::PingService::parseEchoTime(text);
    const QList<int> cpus = vigil::proc::parseCpuList(text);
    for (int c : cpus)
        if (c < 0 || c >= vigil::proc::kMaxCpus) __builtin_trap();
    return 0;
}
