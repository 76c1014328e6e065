// The open-files tool's established-connection table (network tab).
#include "fuzz_support.h"
#include "services/NetworkReadings.h"

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = vigil::fuzz::bytes(data, size);
    const auto rows = vigil::parseEstablishedConnections(input);
    // When rows come back, their count must stay within kMaxListedConnections; otherwise the run
    // traps.
    if (rows && rows->size() > vigil::kMaxListedConnections) __builtin_trap();
    // The same bytes, decoded as UTF-8, also feed the PID parser.
    vigil::parseKillablePid(QString::fromUtf8(input));
    return 0;
}
