// The text paths of the assistant: a question's topic and answer, the
// process explanation table, the thermal prediction.
#include "fuzz_support.h"
#include "services/AIService.h"

#include <cstring>

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    vigil::AIService::chatTopic(text);
    vigil::AIService::knownProcessText(text);
    double figures[4] = {0, 0, 0, 0};
    if (size >= sizeof figures) std::memcpy(figures, data, sizeof figures);
    vigil::AIService::predictThermalState(figures[0], figures[1]);
    vigil::AIService::healthReportText(figures[0], figures[1], figures[2], int(size));
    return 0;
}
