#include <gtest/gtest.h>

#include <QSet>

#include "services/LocalAIRecords.h"

using namespace vigil;

TEST(LocalAIRecords, IdentitiesAndSizes) {
    const LocalPortInfo port{11434, "ollama", 90281};
    EXPECT_EQ(port.id(), "11434-90281");
    const OrphanedCompanionInfo companion{"copilot-agent", 82955, "98 MB", "Cursor (Closed)"};
    EXPECT_EQ(companion.id(), "82955");
    const VectorDatabaseInfo db{"chroma-local", 8000, "184 MB", "dc84e27f9b8c"};
    EXPECT_EQ(db.id(), "chroma-local");
    EXPECT_EQ(db.status, "Running");
    const ModelCacheFile file{"a.gguf", 0, "/x/a.gguf", "Ollama"};
    EXPECT_EQ(file.id(), "/x/a.gguf");
    EXPECT_EQ(file.sizeInGB(), 0.0);

    LocalAIModel model;
    model.name = "llama3:8b";
    model.size = 4661224816LL;
    EXPECT_EQ(model.id(), "llama3:8b");
    EXPECT_NEAR(model.sizeInGB(), 4.3411, 1e-4);
    EXPECT_EQ(QString::asprintf("%.1f", model.sizeInGB()), "4.3");
    model.size = 4724464640LL;
    EXPECT_EQ(QString::asprintf("%.1f", model.sizeInGB()), "4.4");
    EXPECT_FALSE(model.expiresAt.has_value());
    EXPECT_EQ(model.parameterSize, "Unknown");
    EXPECT_EQ(model.format, "gguf");
}

TEST(LocalAIRecords, StatusFromTextIsExact) {
    const struct {
        const char* text;
        std::optional<OllamaStatus> expected;
    } cases[] = {
        {"Offline", OllamaStatus::Offline}, {"Idle", OllamaStatus::Idle},   {"Active", OllamaStatus::Active},
        {"active", std::nullopt},           {"Offline ", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ollamaStatusFromText(c.text), c.expected) << c.text;
    for (auto s : {OllamaStatus::Offline, OllamaStatus::Idle, OllamaStatus::Active})
        EXPECT_EQ(ollamaStatusFromText(ollamaStatusText(s)), s);
    QSet<OllamaStatus> set{OllamaStatus::Idle, OllamaStatus::Idle, OllamaStatus::Active};
    EXPECT_EQ(set.size(), 2);
}

TEST(LocalAIRecords, SampleTablesAreMarkedAndOrdered) {
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const auto models = SampleData::models(t0);
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0].name, "deepseek-coder:6.7b");
    EXPECT_EQ(models[0].quantization, "Q4_K_M");
    EXPECT_EQ(*models[0].expiresAt, t0.addSecs(240));
    EXPECT_EQ(models[1].name, "llama3:8b");
    EXPECT_EQ(*models[1].expiresAt, t0.addSecs(120));
    EXPECT_EQ(models[0].size + models[1].size, 9385689456LL);
    EXPECT_EQ(QString::asprintf("%.2f", (models[0].size + models[1].size) / 1073741824.0), "8.74");

    const auto ports = SampleData::ports();
    ASSERT_EQ(ports.size(), 5);
    EXPECT_EQ(ports[0].port, 11434);
    EXPECT_EQ(ports[4].processName, "uvicorn (python)");
    EXPECT_EQ(SampleData::vectorDatabases().size(), 2);
    EXPECT_EQ(SampleData::companions().size(), 2);
    EXPECT_EQ(SampleData::modelFiles().size(), 4);
    EXPECT_EQ(SampleData::modelFiles()[2].type, "HuggingFace");

    for (const auto& m : models) EXPECT_TRUE(m.isSample);
    for (const auto& p : ports) EXPECT_TRUE(p.isSample);
    for (const auto& d : SampleData::vectorDatabases()) EXPECT_TRUE(d.isSample);
    for (const auto& c : SampleData::companions()) EXPECT_TRUE(c.isSample);
    for (const auto& f : SampleData::modelFiles()) EXPECT_TRUE(f.isSample);
    EXPECT_FALSE(LocalPortInfo{}.isSample);
}
