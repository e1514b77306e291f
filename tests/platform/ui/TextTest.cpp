/*
 * Tests the Unicode text helpers: case mapping that keeps Vietnamese marks, capitalisation that
 * splits words only at white space, grapheme counts against UTF-16 lengths, replacement and search
 * with UTF-16 ranges, regular expressions matched over code points, and two kinds of trimming.
 * Most tests are table-driven and attach the input to each failure message.
 */
#include <gtest/gtest.h>

#include "platform/ui/Text.h"

using platform::ui::Range;
using platform::ui::Text;

namespace {

TEST(TextTest, UnicodeUpperCaseKeepsVietnameseMarks) {
    struct Case {
        const char* in;
        const char* out;
    };
    // "straße" becomes "STRASSE", so uppercasing can lengthen the text and is not a byte-for-byte
    // mapping. Empty text stays empty.
    for (auto c : {Case{"Huỷ", "HUỶ"}, Case{"Đăng xuất", "ĐĂNG XUẤT"}, Case{"xác nhận", "XÁC NHẬN"},
                   Case{"straße", "STRASSE"}, Case{"", ""}}) {
        EXPECT_EQ(Text::uppercase(c.in), c.out) << c.in;
    }
    EXPECT_EQ(Text::lowercase("HUỶ"), "huỷ");
}

// Capitalising splits words only at white space and line breaks; inside a word, marks such as
// hyphens, apostrophes and dots start nothing new.
TEST(TextTest, CapitalisingSplitsWordsOnlyAtWhiteSpace) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Apart from the raised first letter, the rest of each word is lowered, as in "mcDONALD"
    // becoming "Mcdonald". A word that starts with a digit, like "2fa", is left unchanged.
    for (auto c : {Case{"e-mail sent", "E-mail Sent"},
                   Case{"đổi mật KHẨU", "Đổi Mật Khẩu"},
                   Case{"o'neil mcDONALD", "O'neil Mcdonald"},
                   Case{"sign.success", "Sign.success"},
                   Case{"2fa code", "2fa Code"},
                   Case{"(note) here", "(note) Here"},  // the first character is a mark: nothing to raise
                   Case{"  two  blanks\tand\nlines", "  Two  Blanks\tAnd\nLines"},
                   Case{"non\xC2\xA0" "breaking", "Non\xC2\xA0" "Breaking"},  // a no-break space is white space too
                   Case{"e\xCC\x81t\xC3\xA9", "E\xCC\x81t\xC3\xA9"},  // e + combining acute stays one letter
                   Case{"", ""}}) {
        EXPECT_EQ(Text::capitalized(c.in), c.out) << c.in;
    }
}

TEST(TextTest, GraphemesCountWhatAPersonSeesAsOneCharacter) {
    struct Case {
        const char* text;
        std::size_t graphemes;
        std::size_t utf16;
    };
    // The UTF-16 length counts code units. Precomposed "Huỷ" is 3 units for 3 graphemes, and e
    // plus a combining acute is 2 units for 1 grapheme. In "a\r\nb", CR LF forms one grapheme,
    // giving 3 graphemes over 4 units.
    for (auto c : {Case{"abc", 3, 3},
                   Case{"Huỷ", 3, 3},                                           // precomposed
                   Case{"e\xCC\x81", 1, 2},                                     // e + combining acute
                   Case{"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1, 8},  // family (ZWJ)
                   Case{"\xF0\x9F\x87\xBB\xF0\x9F\x87\xB3", 1, 4},              // flag VN
                   Case{"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1, 4},              // thumbs up, skin tone
                   Case{"a\r\nb", 3, 4},                                       // CR LF is one line break
                   Case{"\r\r\n\n\t", 4, 5},                                  // CR, CR LF, LF, tab
                   Case{"L\xE1\xBA\xA7n\r\n", 4, 5},                         // the same beside other letters
                   Case{"", 0, 0}}) {
        EXPECT_EQ(Text::graphemeCount(c.text), c.graphemes) << c.text;
        EXPECT_EQ(Text::utf16Length(c.text), c.utf16) << c.text;
    }
}

TEST(TextTest, RangesAreUtf16AndInvalidOnesAreRefused) {
    // A Range is a start and a length in UTF-16 units. {1,1} replaces "b", and {3,0} inserts at
    // the very end of "abc". {2,2} would reach unit 4, past the length of 3.
    EXPECT_EQ(Text::replacingRange("abc", Range{1, 1}, "XY"), "aXYc");
    EXPECT_EQ(Text::replacingRange("abc", Range{3, 0}, "d"), "abcd");
    EXPECT_FALSE(Text::replacingRange("abc", Range{2, 2}, "").has_value()) << "past the end";
    // The four-byte character takes units 1 and 2, so a range starting at 2 would split it.
    EXPECT_FALSE(Text::replacingRange("a\xF0\x9F\x91\x8D", Range{2, 1}, "").has_value()) << "half a surrogate pair";
    // "Quên " takes 5 UTF-16 units, so "mật" starts at 5 with length 3, even though it starts at
    // byte 6 because ê takes two bytes in UTF-8.
    EXPECT_EQ(Text::rangeOf("Quên mật khẩu", "mật"), (Range{5, 3}));
    EXPECT_FALSE(Text::rangeOf("abc", "x").has_value());
}

TEST(TextTest, RegularExpressionsMatchTheWholeTextOverCodePoints) {
    const char* email = "^.+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*$";
    struct Case {
        const char* text;
        bool valid;
    };
    for (auto c : {Case{"an@example.com", true}, Case{"ñandú@mail.vn", true}, Case{"a@b.c", false},
                   Case{"a@example", false}, Case{"@example.com", false}}) {
        EXPECT_EQ(Text::matches(email, c.text), c.valid) << c.text;
    }
    // "Huỷ" is three code points but more bytes, so "^.{3}$" matches only when a dot takes a whole
    // code point.
    EXPECT_TRUE(Text::matches("^.{3}$", "Huỷ")) << "one dot per code point";
    // A pattern that fails to compile makes matches return false instead of throwing.
    EXPECT_FALSE(Text::matches("([", "x")) << "an invalid pattern matches nothing";
    EXPECT_TRUE(Text::containsMatch("[0-9]+", "abc123"));
}

TEST(TextTest, TrimmingBlanksAndTabsKeepsLineBreaks) {
    // Only spaces and tabs are trimmed from the ends, so a newline at either end is kept.
    // trimWhitespaceAndNewlines removes both kinds, CR LF included.
    EXPECT_EQ(Text::trimBlanksAndTabs(" \t user \t"), "user");
    EXPECT_EQ(Text::trimBlanksAndTabs("\nuser\n"), "\nuser\n");
    EXPECT_EQ(Text::trimBlanksAndTabs(" \t "), "");
    EXPECT_EQ(Text::trimWhitespaceAndNewlines("\n user \r\n"), "user");
}

}  // namespace
