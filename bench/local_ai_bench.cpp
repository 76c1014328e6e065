// Main-thread costs of the local AI service that recur on every 2-second
// cycle (reading the loaded-model list) and of one co-pilot chat question.
#include <QByteArray>
#include <benchmark/benchmark.h>

#include "core/lemmatizer.h"
#include "services/AIService.h"
#include "services/OllamaResponse.h"

namespace {

// Builds a loaded-model list reply with `models` entries that differ only in their name
// ("model-0:8b", "model-1:8b", …), so parse cost grows with the count alone.
QByteArray modelListReply(int models) {
    QByteArray body = "{\"models\":[";
    for (int i = 0; i < models; ++i) {
        // A comma goes before every entry but the first; with zero models the reply is
        // {"models":[]}.
        if (i) body += ',';
        body += "{\"name\":\"model-" + QByteArray::number(i) +
                ":8b\",\"model\":\"m\",\"size\":4661224816,\"digest\":\"365c0bd3c000a25d28ddbf732fe1c6add414de72\","
                "\"details\":{\"parent_model\":\"\",\"format\":\"gguf\",\"family\":\"llama\",\"families\":[\"llama\"],"
                "\"parameter_size\":\"8.0B\",\"quantization_level\":\"Q4_0\"},"
                "\"expires_at\":\"2024-06-04T14:38:31.123456789-07:00\",\"size_vram\":4661224816}";
    }
    return body + "]}";
}

void BM_ReadLoadedModels(benchmark::State& state) {
    const QByteArray body = modelListReply(static_cast<int>(state.range(0)));
    // DoNotOptimize keeps the parsed list alive, so the parse cannot be dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(vigil::OllamaResponse::readLoadedModels(body));
    // The whole reply counts once per iteration, so throughput for 2 and 32 models can be compared
    // directly.
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ReadLoadedModels)->Arg(2)->Arg(32);

void BM_ChatAnswer(benchmark::State& state) {
    const QString question = QStringLiteral(
        "Why does everything feel so much slower today while my batteries keep draining and the fans are spinning?");
    vigil::AIService::Telemetry figures;
    figures.memoryPressure = 80;
    // The same question and figures go in on every iteration.
    for (auto _ : state) benchmark::DoNotOptimize(vigil::AIService::chatAnswer(question, figures));
}
BENCHMARK(BM_ChatAnswer);

}  // namespace
