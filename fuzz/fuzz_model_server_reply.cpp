// The local model server's loaded-model list and its date-times.
#include "fuzz_support.h"
#include "services/OllamaResponse.h"

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = vigil::fuzz::bytes(data, size);
    vigil::OllamaResponse::readLoadedModels(input);
    vigil::OllamaResponse::readInternetDateTime(QString::fromUtf8(input));
    return 0;
}
