/*
 * Tests how Value keeps an absent value apart from a JSON null, how it reads numbers and texts as
 * booleans and integers, and how it prints descriptions. It also tests JSONSerialization's reading
 * and writing of JSON, using nlohmann::json as the reference. Each text must be accepted or
 * refused exactly as nlohmann's parser does, and an accepted text must equal fromJson of the
 * parsed document. A separate test bounds nesting at kMaxDepth and checks that accepted deep
 * documents write back to the same text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/Value.h"

using namespace platform::foundation;

TEST(ValueTest, AbsentAndNullStayApart) {
    auto parsed = JSONSerialization::JSONObjectWithData(R"({"a":null,"b":1})");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->get("a").isNull());
    EXPECT_TRUE(parsed->get("missing").isAbsent());
    EXPECT_TRUE(parsed->contains("a"));
    EXPECT_FALSE(parsed->contains("missing"));
    Value d;
    d.set("x", Value(1));
    d.set("x", Value());
    EXPECT_FALSE(d.contains("x")) << "setting absent removes the member";
}

TEST(ValueTest, PlatformReadingsOfNumbersAndTexts) {
    // Each case gives the expected boolValue and integerValue for one input; absent and null both
    // read as false and 0.
    struct Case { Value v; bool b; std::int64_t i; };
    // Texts read their leading digits after spaces and a sign, so "  -0012x" gives -12 and stops
    // at the x. "YES" and "t" are true although they carry no number, "000" is false, " 9" gives
    // 9, and "256.0" gives 256. The double 2.9 drops its fraction to give 2.
    const Case cases[] = {
        {Value("  -0012x"), true, -12}, {Value("YES"), true, 0}, {Value("no"), false, 0},
        {Value("t"), true, 0},          {Value("000"), false, 0}, {Value(" 9"), true, 9},
        {Value(0), false, 0},            {Value(2.9), true, 2},    {Value(true), true, 1},
        {Value(), false, 0},             {Value::null(), false, 0}, {Value("256.0"), true, 256},
    };
    for (const auto& c : cases) {
        // The description is streamed on failure so a broken case names its input.
        EXPECT_EQ(c.v.boolValue(), c.b) << c.v.description();
        EXPECT_EQ(c.v.integerValue(), c.i) << c.v.description();
    }
}

TEST(ValueTest, DescriptionsFollowThePlatformFormat) {
    // Absent prints as "(null)" and JSON null as "<null>", so logs keep them apart; true prints as
    // 1, and a whole double prints like the integer.
    EXPECT_EQ(Value().description(), "(null)");
    EXPECT_EQ(Value::null().description(), "<null>");
    EXPECT_EQ(Value(256).description(), "256");
    EXPECT_EQ(Value(true).description(), "1");
    EXPECT_EQ(Value(2.5).description(), "2.5");
    EXPECT_EQ(Value(256.0).description(), "256");
}

TEST(ValueTest, JsonRoundTripAndRefusals) {
    // Members are given out of key order; the expected text shows the writer sorting keys (l, n,
    // s) and leaving é unescaped.
    Value v{{"n", Value(1)}, {"s", Value("é")}, {"l", Value(Array{Value(true), Value::null()})}};
    auto text = JSONSerialization::stringWithJSONObject(v);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"l":[true,null],"n":1,"s":"é"})");
    // Reading the written text back must give a Value equal to the original, so nothing is lost
    // for these kinds.
    EXPECT_EQ(*JSONSerialization::JSONObjectWithData(*text), v);
    // Bytes have no JSON form, so a dictionary holding them cannot be written and yields an empty
    // optional.
    EXPECT_FALSE(JSONSerialization::stringWithJSONObject(Value{{"d", Value(Bytes{1})}}));
    // A top-level string is a fragment: it is refused by default and accepted when the second
    // argument is true.
    EXPECT_FALSE(JSONSerialization::JSONObjectWithData("\"fragment\""));
    EXPECT_TRUE(JSONSerialization::JSONObjectWithData("\"fragment\"", true));
    EXPECT_FALSE(JSONSerialization::JSONObjectWithData("{not json"));
    // The second argument asks for pretty output; the only check is that the output spans more
    // than one line.
    auto pretty = JSONSerialization::stringWithJSONObject(Value{{"a", Value(1)}}, true);
    ASSERT_TRUE(pretty);
    EXPECT_NE(pretty->find('\n'), std::string::npos);
}

// The reader builds the same values as the parsed document converted, and refuses what the
// parser refuses.
TEST(ValueTest, JsonReadingMatchesTheParsedDocument) {
    // The texts cover boundary integers, duplicate keys, empty containers, escapes including a
    // surrogate pair, surrounding whitespace, and texts the parser refuses. The refused ones are
    // trailing garbage, a missing value, a trailing comma, empty and blank input, invalid UTF-8, a
    // lone surrogate and a truncated literal.
    const char* texts[] = {
        R"({"a":1,"b":-2,"c":2.5,"d":1e3,"e":18446744073709551615,"f":9223372036854775807,"g":-9223372036854775808})",
        R"({"same":1,"same":2})",
        R"([[],{},[{}],{"x":[]},"",null,true,false])",
        R"({"t":"\u00e9\ud83d\ude00\n\"","n":{"m":{"o":[1,[2,[3]]]}}})",
        R"(  [1,2]  )",
        "[1,2] x", "{\"a\":}", "[1,]", "", "   ", "{\"a\":\"\xff\"}", "[\"\\ud800\"]", "nul",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Passing nullptr and false makes nlohmann return a discarded value on a parse error
        // instead of throwing.
        const auto document = nlohmann::json::parse(text, nullptr, false);
        const auto read = JSONSerialization::JSONObjectWithData(text);
        ASSERT_EQ(read.has_value(), !document.is_discarded());
        if (read) {
            EXPECT_EQ(*read, JSONSerialization::fromJson(document));
        }
    }
    // With duplicate keys the last one wins.
    EXPECT_EQ(JSONSerialization::JSONObjectWithData(R"({"same":1,"same":2})")->get("same"), Value(2));
    // A number above the signed 64-bit range is read as a double rather than as an integer.
    EXPECT_EQ(JSONSerialization::JSONObjectWithData(R"({"e":18446744073709551615})")->get("e"), Value(18446744073709551615.0));
}

namespace {
// `depth` arrays (or objects under the key "a") nested around an innermost 1.
std::string nested(std::size_t depth, bool objects) {
    // For example, nested(2, true) gives {"a":{"a":1}} and nested(2, false) gives [[1]].
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
}
}  // namespace

// Nesting is bounded: the reader and the values it builds recurse once per level, and every
// server reply goes through it.
TEST(ValueTest, JsonNestingDeeperThanTheLimitIsRefused) {
    // Accepted cases must also write back to exactly their input, so every case text is built
    // compact, without spaces.
    const std::size_t limit = JSONSerialization::kMaxDepth;
    struct Case {
        std::string what;
        std::string text;
        bool accepted;
    };
    // The mixed case wraps limit arrays in one object, which puts it one level past. Both
    // 30,000-level cases, closed or not, must be refused. Brackets inside a string, even after an
    // escaped quote, are not levels. Siblings each one below the limit, inside one array, reach
    // only the limit.
    const Case cases[] = {
        {"arrays at the limit", nested(limit, false), true},
        {"objects at the limit", nested(limit, true), true},
        {"arrays one past", nested(limit + 1, false), false},
        {"objects one past", nested(limit + 1, true), false},
        {"mixed one past", "{\"a\":" + nested(limit, false) + "}", false},
        {"30,000 levels", std::string(30000, '[') + std::string(30000, ']'), false},
        {"unclosed 30,000 levels", std::string(30000, '{'), false},
        {"brackets inside texts do not count", "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
        {"siblings do not add up", "[" + nested(limit - 1, false) + "," + nested(limit - 1, true) + "]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = JSONSerialization::JSONObjectWithData(c.text);
        ASSERT_EQ(parsed.has_value(), c.accepted);
        if (!c.accepted) continue;
        // Only accepted cases get here; writing the parsed value must reproduce the input text
        // byte for byte.
        EXPECT_EQ(JSONSerialization::stringWithJSONObject(*parsed), c.text);
    }
}
