// The container engine's HTTP reply and its container list.
#include "core/workspace_parsers.h"
#include "fuzz_support.h"
#include "platform/container_engine.h"

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = vigil::fuzz::bytes(data, size);
    for (bool ended : {false, true}) {
        const vigil::HttpReplyParse reply = vigil::parseHttpReply(input, ended);
        // A decoded body never holds more than what came in.
        if (reply.body.size() > input.size()) __builtin_trap();
    }
    for (const auto& line : vigil::workspace::parseContainerJson(input)) {
        // Only container IDs may ever reach the tool as an argument.
        if (!vigil::workspace::isContainerId(line.id) || line.id.size() > 12) __builtin_trap();
        vigil::workspace::vectorDatabasePort(line.name);
    }
    return 0;
}
