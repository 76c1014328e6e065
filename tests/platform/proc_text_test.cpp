/*
 * Tests three text helpers from proc against small literal inputs. nextLine splits text into
 * lines, parseUnsignedFields reads numbers from a position, and parseCpuList expands processor
 * lists. Each case table uses SCOPED_TRACE with the input, so a failure names the case.
 */
#include <QList>
#include <QString>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/proc_text.h"

using namespace vigil;

namespace {
// Starts pos at 0 and copies each view nextLine yields until it returns false. The strings stay
// valid after the input goes away; for example, "a\nbb" gives {"a", "bb"}.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (std::string_view line; proc::nextLine(text, pos, line);) out.emplace_back(line);
    return out;
}
}  // namespace

TEST(ProcTextTest, NextLineSplitsOnNewlinesWithoutATrailingEmptyLine) {
    struct Case {
        std::string_view text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nbb\n", {"a", "bb"}},
        {"a\nbb", {"a", "bb"}},         // last line without a newline
        {"\n\nx\n", {"", "", "x"}},     // empty lines are kept
        {"cpu0 1 2\n", {"cpu0 1 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(linesOf(c.text), c.lines);
    }
}

TEST(ProcTextTest, ParseUnsignedFieldsStopsAtTheFirstNonNumber) {
    std::uint64_t f[4] = {7, 7, 7, 7};
    // Starting at 4 skips the "cpu0" label. A tab separates fields just as a space does, and the
    // "x" ends the read before 40.
    size_t pos = 4;
    const std::string_view line = "cpu0 10\t20 30 x 40";
    EXPECT_EQ(proc::parseUnsignedFields(line, pos, f, 4), 3);
    EXPECT_EQ(f[0], 10u);
    EXPECT_EQ(f[1], 20u);
    EXPECT_EQ(f[2], 30u);
    EXPECT_EQ(f[3], 7u);  // untouched

    // No more than `count` are read, and pos stays after the last one.
    std::uint64_t g[2] = {};
    pos = 0;
    EXPECT_EQ(proc::parseUnsignedFields("1 2 3", pos, g, 2), 2);
    // Reading 1 and 2 from "1 2 3" leaves pos at 3, just past the "2" rather than past the space
    // after it.
    EXPECT_EQ(pos, 3u);
    pos = 0;
    EXPECT_EQ(proc::parseUnsignedFields("", pos, g, 2), 0);
}

TEST(ProcTextTest, CpuListsKeepToProcessorNumbersBelow8192) {
    struct Case {
        const char* text;
        QList<int> cpus;
    };
    // Reversed ranges give nothing, and a bad item is skipped while later items count. A range
    // crossing 8192 is cut to 8190 and 8191, and numbers near the int limit give nothing.
    const Case cases[] = {
        {"0-3,8,10-11\n", {0, 1, 2, 3, 8, 10, 11}},
        {"", {}},
        {"3-1", {}},
        {"x,5", {5}},
        {"8190-9000", {8190, 8191}},
        {"8192", {}},
        {"1999999999", {}},
        {"2147483640-2147483647", {}},
        {"2147483647", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(proc::parseCpuList(QString::fromLatin1(c.text)), c.cpus);
    }
    // A range to the largest int stops at the limit: 0..8191, then 5.
    const QList<int> cut = proc::parseCpuList("0-2147483647,5");
    // The range gives 8192 entries and the trailing 5 adds one more, for 8193.
    ASSERT_EQ(cut.size(), 8193);
    EXPECT_EQ(cut[0], 0);
    EXPECT_EQ(cut[8191], 8191);
    EXPECT_EQ(cut[8192], 5);
}
