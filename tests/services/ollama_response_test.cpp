/*
 * Tests the Ollama response reader: readLoadedModels turns a JSON body into a list of LocalAIModel
 * values or nothing at all, and readInternetDateTime parses the expiry timestamps those entries
 * carry. Reading is all-or-nothing, so one malformed entry rejects the whole body. Optional fields
 * that are absent take fixed defaults. kFull is a complete entry that the tests reuse to build
 * bodies with one and two entries.
 */
#include <gtest/gtest.h>

#include "services/OllamaResponse.h"

using namespace vigil;
using namespace vigil::OllamaResponse;

namespace {
// The entry carries keys the reader does not map, such as "extra" and "model", and the two-entry
// case shows they are accepted; the expiry has nine fractional digits and a -07:00 offset.
const char* kFull =
    R"({"name":"llama3:8b","model":"llama3:8b","size":4661224816,"digest":"365c0b","extra":[1,2],)"
    R"("details":{"parent_model":"","format":"gguf","family":"llama","families":["llama"],)"
    R"("parameter_size":"8.0B","quantization_level":"Q4_0"},)"
    R"("expires_at":"2024-06-04T14:38:31.123456789-07:00","size_vram":4661224816})";
}

// Rules from the table: the top level must be an object; a missing or null "models" gives an empty
// list; "models" must be an array of objects; each entry needs a string name and an integral size
// that fits in signed 64 bits, so 4.0 is read as 4, 9223372036854775807 passes and
// 9223372036854775808 (2^63) fails; "details" must be an object or null with a string format;
// "expires_at" must be a string or null, though a string that is not a timestamp is still
// accepted.
TEST(OllamaResponse, ReadsStrictly) {
    // The bodies are kept as byte arrays: a pointer into a temporary one
    // would dangle once the table is built.
    const struct {
        QByteArray body;
        int models;  // -1: unreadable
    } cases[] = {
        {R"({"models":[]})", 0},
        {R"({})", 0},
        {R"({"models":null})", 0},
        {R"({"models":null,"other":5})", 0},
        {"not json", -1},
        {"", -1},
        {R"([])", -1},
        {R"({"models":{}})", -1},
        {R"({"models":[1]})", -1},
        {R"({"models":[{"name":"a","size":1}, {"name":"b"}]})", -1},       // one entry lacks size
        {R"({"models":[{"size":1}]})", -1},                                 // no name
        {R"({"models":[{"name":null,"size":1}]})", -1},
        {R"({"models":[{"name":7,"size":1}]})", -1},                        // number for name
        {R"({"models":[{"name":"a","size":"1"}]})", -1},                    // text for size
        {R"({"models":[{"name":"a","size":4.5}]})", -1},                    // fraction
        {R"({"models":[{"name":"a","size":1e30}]})", -1},                   // beyond 64 bits
        {R"({"models":[{"name":"a","size":9223372036854775808}]})", -1},
        {R"({"models":[{"name":"a","size":null}]})", -1},
        {R"({"models":[{"name":"a","size":1,"details":[]}]})", -1},
        {R"({"models":[{"name":"a","size":1,"details":{"format":3}}]})", -1},  // number for format
        {R"({"models":[{"name":"a","size":1,"expires_at":5}]})", -1},
        {R"({"models":[{"name":"a","size":1,"details":null,"expires_at":null}]})", 1},
        {R"({"models":[{"name":"a","size":4.0}]})", 1},                     // integral value: 4
        {R"({"models":[{"name":"a","size":9223372036854775807}]})", 1},
        {R"({"models":[{"name":"a","size":1,"expires_at":"tomorrow"}]})", 1},
        {"{\"models\":[" + QByteArray(kFull) + "," + QByteArray(kFull) + "]}", 2},
    };
    // Each expectation streams the body, so a failure shows which case it came from.
    for (const auto& c : cases) {
        const auto result = readLoadedModels(c.body);
        if (c.models < 0) {
            EXPECT_FALSE(result.has_value()) << c.body.constData();
        } else {
            ASSERT_TRUE(result.has_value()) << c.body.constData();
            EXPECT_EQ(result->size(), c.models) << c.body.constData();
        }
    }
}

// details.parameter_size maps to parameterSize and quantization_level to quantization; absent
// details fall back to "Unknown" for both and "gguf" for format, and each field of a partial
// details object falls back on its own.
TEST(OllamaResponse, MapsFieldsAndDefaults) {
    const auto full = readLoadedModels("{\"models\":[" + QByteArray(kFull) + "]}");
    ASSERT_TRUE(full && full->size() == 1);
    const LocalAIModel& m = full->first();
    EXPECT_EQ(m.name, "llama3:8b");
    EXPECT_EQ(m.size, 4661224816LL);
    EXPECT_EQ(m.parameterSize, "8.0B");
    EXPECT_EQ(m.quantization, "Q4_0");
    EXPECT_EQ(m.format, "gguf");
    ASSERT_TRUE(m.expiresAt.has_value());
    // 14:38:31 at -07:00 is 21:38:31 UTC, and .123456789 seconds is cut to 123 milliseconds.
    EXPECT_EQ(*m.expiresAt, QDateTime(QDate(2024, 6, 4), QTime(21, 38, 31, 123), Qt::UTC));
    EXPECT_FALSE(m.isSample);

    // The three entries cover no details, details without a format, and details with only a
    // format.
    const auto partial = readLoadedModels(
        R"({"models":[{"name":"a","size":4},{"name":"b","size":5,"details":{"parameter_size":"7B","quantization_level":"Q8_0"}},)"
        R"({"name":"c","size":6,"details":{"format":"safetensors"}}]})");
    ASSERT_TRUE(partial && partial->size() == 3);
    EXPECT_EQ((*partial)[0].parameterSize, "Unknown");
    EXPECT_EQ((*partial)[0].quantization, "Unknown");
    EXPECT_EQ((*partial)[0].format, "gguf");
    EXPECT_FALSE((*partial)[0].expiresAt.has_value());
    EXPECT_EQ((*partial)[1].parameterSize, "7B");
    EXPECT_EQ((*partial)[1].quantization, "Q8_0");
    EXPECT_EQ((*partial)[1].format, "gguf");
    EXPECT_EQ((*partial)[2].format, "safetensors");
    EXPECT_EQ((*partial)[2].parameterSize, "Unknown");
}

// Accepted text is date, "T", time, an optional fraction with at least one digit, then "Z" or a
// ±hh:mm offset; the result is in UTC and the fraction is cut, not rounded, to milliseconds, so
// .999999999 gives 999 and .5 gives 500.
TEST(OllamaResponse, ReadsInternetDateTimes) {
    const QDateTime base(QDate(2024, 6, 4), QTime(14, 38, 31), Qt::UTC);
    const struct {
        const char* text;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"2024-06-04T14:38:31.837Z", base.addMSecs(837)},
        {"2024-06-04T14:38:31Z", base},
        {"2024-06-04T14:38:31+02:00", base.addSecs(-2 * 3600)},
        {"2024-06-04T14:38:31.5-07:00", base.addSecs(7 * 3600).addMSecs(500)},
        {"2024-06-04T14:38:31.999999999+00:00", base.addMSecs(999)},
        {"tomorrow", std::nullopt},
        {"", std::nullopt},
        {"2024-06-04 14:38:31Z", std::nullopt},
        {"2024-06-04T14:38:31", std::nullopt},       // no offset
        {"2024-06-04T14:38:31+0200", std::nullopt},  // offset without colon
        {"2024-06-04T14:38:31.Z", std::nullopt},
        {"2024-02-30T14:38:31Z", std::nullopt},
        {"2024-06-04T24:00:00Z", std::nullopt},
        {"2024-06-04T14:38:31Zjunk", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(readInternetDateTime(c.text), c.expected) << c.text;
}
