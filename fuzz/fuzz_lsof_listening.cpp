// The open-files tool's listening-socket table (workspace port scan).
#include "core/workspace_parsers.h"
#include "fuzz_support.h"

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto ports = vigil::workspace::parseListeningPorts(vigil::fuzz::bytes(data, size));
    for (const auto& p : ports) {
        if (p.port < 0 || p.pid < 0) __builtin_trap();  // digits only: never negative
    }
    return 0;
}
