/*
 * Checks four text and time helpers through their public calls alone: numeric-aware and
 * case-insensitive comparison, Base64 encoding with lenient decoding, random UUID strings, and
 * pattern-based date formatting with strict parsing in named time zones. Each test stands alone
 * and shares no state with the others.
 */
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TextCompare.h"
#include "platform/foundation/UUID.h"

using namespace platform::foundation;

TEST(TextCompareTest, NumericCompareTable) {
    struct Case { const char* a; const char* b; int expected; };
    // Digit runs compare by value, not by character, so 6.10 beats 6.9 because 10 > 9 and 007
    // equals 7. When one side is the other plus more components, as with 11.0 against 11, the
    // longer one is greater.
    const Case cases[] = {
        {"10.3.3", "9.0", 1},  {"11.0", "11", 1},     {"11", "11.0", -1}, {"6.10", "6.9", 1},
        {"6.5", "6.5", 0},     {"6.5.0", "6.5", 1},   {"12.4.1", "12.4", 1}, {"8", "11", -1},
        {"v2", "v10", -1},     {"a", "b", -1},        {"", "", 0},         {"007", "7", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TextCompare::numeric(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(TextCompareTest, CaseInsensitiveEquality) {
    EXPECT_TRUE(TextCompare::equalsIgnoringCase("debug", "Debug"));
    EXPECT_TRUE(TextCompare::equalsIgnoringCase("huỷ", "HUỶ"));
    EXPECT_FALSE(TextCompare::equalsIgnoringCase("Warm", "Warn"));
    EXPECT_FALSE(TextCompare::equalsIgnoringCase("Debug", "Debugs"));
    // '[' and '{' differ only by the ASCII bit that separates upper and lower case letters, so
    // folding by that bit alone would call them equal.
    EXPECT_FALSE(TextCompare::equalsIgnoringCase("a[", "A{"));  // not letters: no folding
    // Full case folding where one side is not plain ASCII.
    EXPECT_TRUE(TextCompare::equalsIgnoringCase("STRASSE", "straße"));
    EXPECT_TRUE(TextCompare::equalsIgnoringCase("k", "\u212A"));  // the Kelvin sign
}

TEST(Base64Test, EncodesOnOneLineAndDecodesLeniently) {
    EXPECT_EQ(Base64::encode(std::string_view("abc")), "YWJj");
    EXPECT_EQ(Base64::encode(std::string(100, 'x')).find('\n'), std::string::npos);
    struct Case { const char* text; std::optional<std::string> decoded; };
    // Blanks and characters outside the alphabet are skipped, and padding may be left off. A lone
    // leftover character, which holds fewer than eight bits, is refused, as is padding followed by
    // more data.
    const Case cases[] = {
        {"YWJj", "abc"}, {"Y W J j", "abc"}, {"YW\r\nJj", "abc"}, {"YQ==", "a"}, {"YQ", "a"},
        {"YWI=", "ab"},  {"", ""},           {"Y", std::nullopt},  {"YQ==YQ==", std::nullopt}, {"*%$", ""},
    };
    for (const auto& c : cases) {
        auto got = Base64::decode(c.text);
        if (!c.decoded) {
            EXPECT_FALSE(got) << c.text;
        } else {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(std::string(got->begin(), got->end()), *c.decoded) << c.text;
        }
    }
}

TEST(UUIDTest, UpperCaseVersion4AndUnique) {
    // The third group starts with 4 and the fourth with 8, 9, A or B, all in upper case; 100 calls
    // must give 100 distinct strings.
    std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto u = UUID::uuidString();
        EXPECT_TRUE(std::regex_match(u, shape)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(DateFormatterTest, PatternsAndZonesParseStrictly) {
    DateFormatter utc("yyyy-MM-dd HH:mm:ss", "UTC");
    auto d = utc.dateFromString("2021-03-04 11:22:33");
    ASSERT_TRUE(d);
    // 1614856953 is 18690 whole days of 86400 seconds plus 11:22:33, which is 40953 seconds.
    EXPECT_DOUBLE_EQ(d->unixTime(), 1614856953.0);
    EXPECT_EQ(utc.stringFromDate(*d), "2021-03-04 11:22:33");
    EXPECT_FALSE(utc.dateFromString("2021-03-04"));
    EXPECT_FALSE(utc.dateFromString("2021-03-04 11:22:33 trailing"));

    DateFormatter zoned("yyyy-MM-dd'T'HH:mm:ss.SSSZZZZ", "UTC");
    auto z = zoned.dateFromString("2021-03-04T13:22:33.500GMT+02:00");
    ASSERT_TRUE(z);
    // 13:22:33.500 at two hours ahead of GMT is 11:22:33.5 in UTC, half a second after the instant
    // parsed above.
    EXPECT_DOUBLE_EQ(z->unixTime(), 1614856953.5);

    // Text that no pattern fits is refused, not handed to ICU, whose parser ends the process on
    // a fraction of 35 digits or more (in any script's digits).
    auto repeated = [](const std::string& digit, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += digit;
        return out;
    };
    struct Refused { const char* what; std::string text; };
    const Refused refused[] = {
        {"35 fraction digits", "2021-03-04T13:22:33." + repeated("1", 35) + "GMT+02:00"},
        {"400 fraction digits", "2021-03-04T13:22:33." + repeated("9", 400) + "GMT+02:00"},
        {"35 zeros", "2021-03-04T13:22:33." + repeated("0", 35) + "GMT+02:00"},
        {"35 fullwidth digits", "2021-03-04T13:22:33." + repeated("\uFF11", 35) + "GMT+02:00"},
        {"35 Arabic-Indic digits", "2021-03-04T13:22:33." + repeated("\u0661", 35) + "GMT+02:00"},
        {"a signed fraction", "2021-03-04T13:22:33.-" + repeated("1", 40) + "GMT+02:00"},
    };
    for (const auto& r : refused) EXPECT_FALSE(zoned.dateFromString(r.text)) << r.what;
    EXPECT_FALSE(utc.dateFromString("2021-03-04 11:22:" + repeated("1", 400))) << "400 digits of seconds";

    DateFormatter hanoi("HH:mm", "Asia/Ho_Chi_Minh");
    // 1614816000 is a whole number of days, so it is midnight in UTC, and the zone is seven hours
    // ahead, which gives 07:00. 978307200 is where the reference-date count starts, so it maps to
    // 0.
    EXPECT_EQ(hanoi.stringFromDate(Date::fromUnixTime(1614816000)), "07:00");
    EXPECT_DOUBLE_EQ(Date::fromUnixTime(978307200.0).sinceReferenceDate, 0.0);
}
