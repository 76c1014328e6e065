// Word splitting and lemmas of free text.
#include "core/lemmatizer.h"
#include "fuzz_support.h"

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    vigil::lemmatizer::lemmas(text);
    // Each split word is also lemmatized alone, besides the whole-text pass; results are dropped,
    // so only crashes or hangs matter.
    for (const QString& w : vigil::lemmatizer::words(text)) vigil::lemmatizer::lemma(w);
    return 0;
}
