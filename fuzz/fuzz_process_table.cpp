// The process table from a /proc tree written from the input: the uptime and
// three processes' stat files, read twice (the second read measures deltas).
#include "fuzz_support.h"
#include "platform/process_table.h"

VIGIL_FUZZ_INIT

namespace {
const char* const kFiles[] = {"uptime", "1/stat", "42/stat", "4194304/stat", "uptime", "42/stat"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString root = vigil::fuzz::scratch() + QStringLiteral("/proc");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    const auto parts = vigil::fuzz::pieces(data, size, std::size(kFiles));
    vigil::ProcProcessTable table(root);
    for (size_t i = 0; i < 4; ++i) vigil::fuzz::place(root, QString::fromLatin1(kFiles[i]), parts[i]);
    table.read();
    for (size_t i = 4; i < std::size(kFiles); ++i)
        if (!parts[i].isEmpty()) vigil::fuzz::place(root, QString::fromLatin1(kFiles[i]), parts[i]);
    const vigil::ProcessTableRead second = table.read();
    if (second.ok && !second.text.startsWith("  PID  %CPU COMM\n")) __builtin_trap();
    return 0;
}
