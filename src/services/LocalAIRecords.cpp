/*
 * Implements the status text conversions and the fixed demo tables declared with the records. The
 * tables are plain aggregate lists whose fields follow each struct's member order, and every row
 * is flagged as a sample.
 */
#include "services/LocalAIRecords.h"

namespace vigil {

QString ollamaStatusText(OllamaStatus status) {
    switch (status) {
    case OllamaStatus::Offline: return QStringLiteral("Offline");
    case OllamaStatus::Idle: return QStringLiteral("Idle");
    case OllamaStatus::Active: return QStringLiteral("Active");
    }
    // Reached only for a value outside the three enumerators; it maps to Offline, so the text
    // always parses back.
    return QStringLiteral("Offline");
}

std::optional<OllamaStatus> ollamaStatusFromText(const QString& text) {
    // Tries each status against its own text, so the two functions stay inverse:
    // ollamaStatusFromText(ollamaStatusText(s)) == s for every enumerator.
    for (OllamaStatus s : {OllamaStatus::Offline, OllamaStatus::Idle, OllamaStatus::Active})
        if (text == ollamaStatusText(s)) return s;
    return std::nullopt;
}

namespace SampleData {

QList<LocalAIModel> models(const QDateTime& seededAt) {
    LocalAIModel deepseek;
    deepseek.name = QStringLiteral("deepseek-coder:6.7b");
    // 4724464640 bytes, so sizeInGB() gives about 4.40.
    deepseek.size = 4724464640LL;
    deepseek.parameterSize = QStringLiteral("6.7B");
    deepseek.quantization = QStringLiteral("Q4_K_M");
    deepseek.format = QStringLiteral("gguf");
    // Expiry 240 s after seeding, later than llama's 120 s, so during demo refreshes the llama row
    // disappears first and this one two minutes later.
    deepseek.expiresAt = seededAt.addSecs(240);
    deepseek.isSample = true;

    LocalAIModel llama;
    llama.name = QStringLiteral("llama3:8b");
    llama.size = 4661224816LL;
    llama.parameterSize = QStringLiteral("8B");
    llama.quantization = QStringLiteral("Q4_0");
    llama.format = QStringLiteral("gguf");
    llama.expiresAt = seededAt.addSecs(120);
    llama.isSample = true;
    return {deepseek, llama};
}

QList<VectorDatabaseInfo> vectorDatabases() {
    return {
        {QStringLiteral("chroma-local"), 8000, QStringLiteral("184 MB"), QStringLiteral("dc84e27f9b8c"),
         VectorDatabaseStatus::Running, true},
        {QStringLiteral("qdrant-local"), 6333, QStringLiteral("242 MB"), QStringLiteral("9ae815f212bc"),
         VectorDatabaseStatus::Running, true},
    };
}

QList<OrphanedCompanionInfo> companions() {
    return {
        {QStringLiteral("continue-agent"), 82194, QStringLiteral("142 MB"), QStringLiteral("VS Code (Closed)"), true},
        {QStringLiteral("copilot-agent"), 82955, QStringLiteral("98 MB"), QStringLiteral("Cursor (Closed)"), true},
    };
}

QList<LocalPortInfo> ports() {
    return {
        {11434, QStringLiteral("ollama"), 90281, true},
        {5432, QStringLiteral("postgres"), 8812, true},
        {6379, QStringLiteral("redis-server"), 8815, true},
        {3000, QStringLiteral("node (next-dev)"), 82918, true},
        {8000, QStringLiteral("uvicorn (python)"), 82955, true},
    };
}

QList<ModelCacheFile> modelFiles() {
    return {
        {QStringLiteral("deepseek-r1-distill-qwen-7b.gguf"), 4724464640LL,
         QStringLiteral("/Users/tamsel/.ollama/models/blobs/sha256:7bde42a"), QStringLiteral("Ollama"), true},
        {QStringLiteral("llama3-8b-instruct.gguf"), 4661224816LL,
         QStringLiteral("/Users/tamsel/.ollama/models/blobs/sha256:3a11f2c"), QStringLiteral("Ollama"), true},
        {QStringLiteral("config.json (Qwen2.5-7B-Instruct)"), 1048576LL,
         QStringLiteral("/Users/tamsel/.cache/huggingface/hub/models--Qwen--Qwen2.5-7B/snapshots/1a2b3c/config.json"),
         QStringLiteral("HuggingFace"), true},
        {QStringLiteral("model.safetensors.index.json"), 2097152LL,
         QStringLiteral("/Users/tamsel/.cache/huggingface/hub/models--Qwen--Qwen2.5-7B/snapshots/1a2b3c/"
                        "model.safetensors.index.json"),
         QStringLiteral("HuggingFace"), true},
    };
}

}  // namespace SampleData

}  // namespace vigil
