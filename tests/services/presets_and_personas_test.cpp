/*
 * Checks both enumeration-like types against fixed tables: how many cases there are and their
 * order, the raw text and icon of each case, and that id equals the raw text. It also checks that
 * decoding from raw text or from JSON accepts only an exact match. Both tests read cases through
 * allCases() and compare them index by index, so reordering the cases breaks these tests even when
 * every text is still right.
 */
#include <gtest/gtest.h>

#include <QJsonValue>
#include <QStringList>

#include "services/PerformancePreset.h"
#include "services/WorkspacePersona.h"

using namespace vigil;

TEST(PerformancePreset, CasesInDeclarationOrderWithTheirTexts) {
    // One expected case per row, in the order allCases() must return them; raw is the exact
    // decodable text.
    struct Row {
        PerformancePreset preset;
        const char* raw;
        const char* icon;
    };
    const Row rows[] = {
        {PerformancePreset::inferenceMax, "Inference Max", "bolt.fill"},
        {PerformancePreset::localTraining, "Local Training", "cpu.fill"},
        {PerformancePreset::compileMax, "Compile Max", "terminal.fill"},
        {PerformancePreset::creativeMax, "Creative Max", "slider.horizontal.3"},
        {PerformancePreset::gameMode, "Game Mode", "gamecontroller.fill"},
        {PerformancePreset::ecoDev, "Eco Dev", "leaf.fill"},
        {PerformancePreset::vanillaMac, "Vanilla Mac", "desktopcomputer"},
    };
    const auto all = PerformancePreset::allCases();
    // ASSERT rather than EXPECT: the loops index all[i] up to 6, so a shorter list must stop the
    // test before reading out of range.
    ASSERT_EQ(all.size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(all[i], rows[i].preset);
        EXPECT_EQ(all[i].rawValue(), QString::fromUtf8(rows[i].raw));
        EXPECT_EQ(all[i].id(), all[i].rawValue());
        EXPECT_EQ(all[i].icon(), QString::fromUtf8(rows[i].icon));
        EXPECT_FALSE(all[i].description().isEmpty());
        // Round trip: every case's raw text must decode back to that same case.
        EXPECT_EQ(PerformancePreset::fromRawValue(all[i].rawValue()), all[i]);
    }
    const QStringList descriptions = {
        "Signals OS to reclaim inactive caches, maximizing unified memory for model loading",
        "Prevents system sleep during builds using native IOPMAssertion API",
        "Prioritizes compiler workloads while suspending background AI and database engines",
        "Flushes inactive memory/VRAM caches and prioritizes creative design & render processes",
        "Temporarily suspends all build, database, and model tools to free CPU cores and spools fans",
        "Detects background developer/AI daemons and opens Terminal advisory to pause them",
        "Releases all active overrides and restores macOS default system behaviour",
    };
    for (int i = 0; i < 7; ++i) EXPECT_EQ(all[i].description(), descriptions[i]) << rows[i].raw;
    // A default-constructed preset reports the vanillaMac icon.
    EXPECT_EQ(PerformancePreset().icon(), "desktopcomputer");
}

TEST(PerformancePreset, RawValueMustMatchExactly) {
    // Decoding is exact: changing the case, adding a leading or trailing space, passing an empty
    // string or passing a prefix each gives no value.
    for (const char* text : {"vanilla mac", " Vanilla Mac", "Vanilla Mac ", "VANILLA MAC", "", "Vanilla"})
        EXPECT_FALSE(PerformancePreset::fromRawValue(QString::fromUtf8(text)).has_value()) << text;
    EXPECT_EQ(PerformancePreset::fromRawValue("Vanilla Mac"), PerformancePreset::vanillaMac);
}

TEST(WorkspacePersona, CasesEncodingAndDecoding) {
    const auto all = WorkspacePersona::allCases();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.first(), WorkspacePersona::aiEngineer);
    const char* raws[] = {"AI Engineer", "Software Developer", "Content Creator", "Gamer"};
    const char* icons[] = {"sparkles", "terminal", "play.rectangle", "gamecontroller"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i].rawValue(), raws[i]);
        EXPECT_EQ(all[i].id(), all[i].rawValue());
        EXPECT_EQ(all[i].icon(), icons[i]);
    }
    // Encoding yields a JSON string holding the raw text.
    EXPECT_EQ(WorkspacePersona(WorkspacePersona::creator).encode(), QJsonValue("Content Creator"));
    EXPECT_EQ(WorkspacePersona::decode(QJsonValue("Gamer")), WorkspacePersona::gamer);
    // Decoding accepts only a JSON string with the exact raw text, so a lower-cased name or a JSON
    // number gives nothing.
    EXPECT_FALSE(WorkspacePersona::decode(QJsonValue("gamer")).has_value());
    EXPECT_FALSE(WorkspacePersona::decode(QJsonValue(3)).has_value());
    EXPECT_EQ(WorkspacePersona::current(), WorkspacePersona::aiEngineer);  // the default setting
}
