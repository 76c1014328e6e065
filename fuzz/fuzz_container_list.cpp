// The container tool's `ps --format` output.
#include "core/workspace_parsers.h"
#include "fuzz_support.h"

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& line : vigil::workspace::parseContainerList(vigil::fuzz::bytes(data, size))) {
        // Only container IDs may ever reach the tool as an argument.
        if (!vigil::workspace::isContainerId(line.id)) __builtin_trap();
        vigil::workspace::vectorDatabasePort(line.name);
    }
    return 0;
}
