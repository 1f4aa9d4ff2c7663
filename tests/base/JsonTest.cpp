/*
 * Pins down how JSON text becomes typed values and is written back. Parsing reports malformed text
 * through an empty result, while the typed readers throw DecodeError when a value has the wrong
 * type or range. The date and UUID tests cover the value types that have their own text or number
 * forms.
 */
#include <gtest/gtest.h>

#include "base/Json.h"

namespace quillon {
namespace {

TEST(Json, StrictIntegerDecoding) {
    struct Case {
        const char* json;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {R"({"n": 7})", true, 7},
        {R"({"n": 7.0})", true, 7},
        {R"({"n": -3})", true, -3},
        {R"({"n": 7.5})", false, 0},
        {R"({"n": true})", false, 0},
        {R"({"n": "7"})", false, 0},
        {R"({"n": null})", false, 0},
        {R"({})", false, 0},
        {R"({"n": 18446744073709551615})", false, 0},
        {R"({"n": 1e300})", false, 0},
        // The 64-bit edges: one past either end is read as a float and must not round back in.
        {R"({"n": 9223372036854775807})", true, INT64_MAX},
        {R"({"n": -9223372036854775808})", true, INT64_MIN},
        {R"({"n": 9223372036854775808})", false, 0},
        {R"({"n": -9223372036854775809})", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The parse result is dereferenced unchecked, so each row must be well-formed JSON; a
        // rejected row then fails in requireInt64 and not in the parser.
        const Json j = *json::parse(c.json);
        if (c.ok) {
            EXPECT_EQ(json::requireInt64(j, "n"), c.value);
        } else {
            EXPECT_THROW(json::requireInt64(j, "n"), DecodeError);
        }
    }
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
    EXPECT_THROW(json::requireInt32(*json::parse(R"({"n": 2147483648})"), "n"), DecodeError);
    // The upper bound is inclusive: 65535 passes, while 65536 and -1, one step outside either end,
    // throw.
    EXPECT_EQ(json::asIntInRange(*json::parse("65535"), 0, 65535, "key"), 65535);
    EXPECT_THROW(json::asIntInRange(*json::parse("65536"), 0, 65535, "key"), DecodeError);
    EXPECT_THROW(json::asIntInRange(*json::parse("-1"), 0, 65535, "key"), DecodeError);
}

TEST(Json, TypesAreExact) {
    const Json j = *json::parse(R"({"b": 1, "s": 5, "d": true, "ok": false, "x": 2.5})");
    EXPECT_THROW(json::requireBool(j, "b"), DecodeError);    // a number is not a bool
    EXPECT_THROW(json::requireString(j, "s"), DecodeError);  // nor a string
    EXPECT_THROW(json::requireDouble(j, "d"), DecodeError);  // a bool is not a number
    EXPECT_FALSE(json::requireBool(j, "ok"));
    EXPECT_DOUBLE_EQ(json::requireDouble(j, "x"), 2.5);
}

TEST(Json, OptionalFieldsMayBeMissingOrNullButNotMistyped) {
    const Json j = *json::parse(R"({"a": null, "c": 3})");
    EXPECT_FALSE(json::optionalString(j, "a"));
    EXPECT_FALSE(json::optionalString(j, "b"));
    // A present value of the wrong type throws; treating it as absent would hide bad data.
    EXPECT_THROW(json::optionalString(j, "c"), DecodeError);
    EXPECT_EQ(json::optionalInt64(j, "c"), 3);
}

enum class Color { red, green };
// One table serves both directions, text to value in asEnum and value to text in enumName. The
// string views point at literals, which live as long as the program.
const std::vector<std::pair<std::string_view, Color>> kColors = {{"red", Color::red}, {"green", Color::green}};

TEST(Json, UnknownEnumerationValueFails) {
    EXPECT_EQ(json::asEnum(Json("green"), kColors, "color"), Color::green);
    EXPECT_THROW(json::asEnum(Json("blue"), kColors, "color"), DecodeError);
    EXPECT_THROW(json::asEnum(Json("Red"), kColors, "color"), DecodeError);
    EXPECT_EQ(json::enumName(Color::red, kColors), "red");
}

TEST(Json, ReferenceDateEpoch) {
    const Date zero{0.0};
    EXPECT_EQ(iso8601(zero.toWall()), "2001-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(zero.unixSeconds(), 978307200.0);
    // Less the 978307200 seconds between the two epochs, this is 818894687.25 since the reference
    // date. The ISO text drops the quarter second, but the round trip through wall time must keep
    // it.
    const Date d = Date::fromUnixSeconds(1797201887.25);  // 2026-12-13T22:44:47.25Z
    EXPECT_EQ(iso8601(d.toWall()), "2026-12-13T22:44:47Z");
    EXPECT_DOUBLE_EQ(Date::fromWall(d.toWall()).sinceReference, d.sinceReference);
    EXPECT_EQ(json::asDate(Json(-86400.0), "d").sinceReference, -86400.0);
}

TEST(Json, UuidParsesAnyCaseAndWritesUpperCase) {
    const auto lower = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    const auto upper = Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // In order: empty, one digit short, first hyphen missing, a non-hex letter, and braces. The
    // third is padded to the usual 36 characters, so a length check alone would let it through.
    for (const char* bad : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd9cb-469f-a165-70867728950e0",
                            "0g8fad5b-d9cb-469f-a165-70867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
    const Uuid r = Uuid::random();
    EXPECT_EQ(Uuid::parse(r.text()), r);
    // Index 14 follows eight digits, a hyphen, four digits and a hyphen; it holds the version
    // digit, 4 for random UUIDs.
    EXPECT_EQ(r.text()[14], '4');
    EXPECT_NE(Uuid::random(), r);
}

TEST(Json, WritingIsSortedAndLeavesSlashesAlone) {
    // Keys are out of order at both levels, so sorting only the outer object would fail.
    const Json j = *json::parse(R"({"z": 1, "a": {"y": "a/b", "b": ["中文"]}})");
    EXPECT_EQ(json::writeCompact(j), R"({"a":{"b":["中文"],"y":"a/b"},"z":1})");
    EXPECT_EQ(json::writePretty(j),
              "{\n  \"a\" : {\n    \"b\" : [\n      \"中文\"\n    ],\n    \"y\" : \"a/b\"\n  },\n  \"z\" : 1\n}");
    EXPECT_EQ(json::parse(json::writePretty(j)), j);
    EXPECT_FALSE(json::parse("{not json"));
}

}  // namespace
}  // namespace quillon
