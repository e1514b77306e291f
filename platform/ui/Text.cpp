/*
 * Converts, measures, splits and edits UTF-8 text with ICU: each input becomes an ICU UTF-16
 * string, the work is done there, and the result is turned back into UTF-8. Positions that callers
 * pass in or get back are therefore UTF-16 units, not bytes. graphemes and graphemeCount share one
 * character break iterator per thread, and graphemeCount skips ICU for pure ASCII text.
 */
#include "platform/ui/Text.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace platform::ui {

namespace {
icu::UnicodeString toUnicode(std::string_view s) {
    // The byte count is narrowed to int32_t, the length type of ICU's string piece.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}
icu::Locale localeOf(const std::string& name) { return name.empty() ? icu::Locale::getRoot() : icu::Locale(name.c_str()); }
bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The character break iterator of this thread, made once: making one builds ICU's break rules
// afresh, which costs far more than walking a label's text with it. Null when ICU has none.
icu::BreakIterator* characterBreaks() {
    // Each thread gets its own iterator, because setText leaves text state inside it.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // On failure the iterator is dropped, so every later call on this thread sees null.
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
}  // namespace

std::string Text::uppercase(std::string_view text, const std::string& locale) {
    auto u = toUnicode(text);
    u.toUpper(localeOf(locale));
    return toUtf8(u);
}

std::string Text::lowercase(std::string_view text, const std::string& locale) {
    auto u = toUnicode(text);
    u.toLower(localeOf(locale));
    return toUtf8(u);
}

std::string Text::capitalized(std::string_view text) {
    auto u = toUnicode(text);
    icu::UnicodeString out;
    int32_t i = 0;
    const int32_t n = u.length();
    // The text is cut into alternating runs of white space and the rest: "hi  THERE" gives the
    // runs "hi", "  " and "THERE", and so "Hi  There".
    while (i < n) {
        int32_t start = i;
        bool blank = u_isUWhiteSpace(u.char32At(i));
        while (i < n && static_cast<bool>(u_isUWhiteSpace(u.char32At(i))) == blank) i = u.moveIndex32(i, 1);
        icu::UnicodeString part;
        u.extractBetween(start, i, part);
        // A word: its first character in title case exactly as it stands (no skipping ahead to
        // the first letter), everything after it in lower case.
        if (!blank) part.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        out.append(part);
    }
    return toUtf8(out);
}

std::vector<std::string> Text::graphemes(std::string_view text) {
    std::vector<std::string> out;
    auto u = toUnicode(text);
    icu::BreakIterator* it = characterBreaks();
    // Without a break iterator the result is empty.
    if (!it) return out;
    it->setText(u);
    int32_t start = it->first();
    // Each pair of neighbouring boundaries encloses one grapheme; the loop ends when next()
    // returns DONE after the last boundary.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        icu::UnicodeString part;
        u.extractBetween(start, end, part);
        out.push_back(toUtf8(part));
    }
    return out;
}

std::size_t Text::graphemeCount(std::string_view text) {
    // In ASCII every character stands alone but a line break written CR LF, which is one.
    if (isAscii(text)) {
        std::size_t n = text.size();
        // Searching again from two past a match counts each CR LF once: "a\r\nb" has 4 bytes and
        // one pair, so 3.
        for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) --n;
        return n;
    }
    auto u = toUnicode(text);
    icu::BreakIterator* it = characterBreaks();
    if (!it) return 0;
    it->setText(u);
    std::size_t n = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++n;
    return n;
}

// A character outside the Basic Multilingual Plane, such as a 4-byte UTF-8 emoji, counts 2.
std::size_t Text::utf16Length(std::string_view text) { return static_cast<std::size_t>(toUnicode(text).length()); }

std::optional<std::string> Text::replacingRange(std::string_view text, Range range, std::string_view replacement) {
    auto u = toUnicode(text);
    auto len = static_cast<std::size_t>(u.length());
    // Compares length with the room left after location instead of adding the two, so a huge
    // length cannot overflow past the check.
    if (range.location > len || range.length > len - range.location) return std::nullopt;
    auto loc = static_cast<int32_t>(range.location);
    auto end = static_cast<int32_t>(range.end());
    // A range may not cut a surrogate pair in two.
    if (loc > 0 && loc < u.length() && U16_IS_TRAIL(u.charAt(loc)) && U16_IS_LEAD(u.charAt(loc - 1))) return std::nullopt;
    // In "a😀b" the emoji fills units 1 and 2, so a range that starts or ends at 2 is refused; 0
    // and the full length cannot split a pair.
    if (end > 0 && end < u.length() && U16_IS_TRAIL(u.charAt(end)) && U16_IS_LEAD(u.charAt(end - 1))) return std::nullopt;
    u.replace(loc, static_cast<int32_t>(range.length), toUnicode(replacement));
    return toUtf8(u);
}

std::optional<Range> Text::rangeOf(std::string_view text, std::string_view part) {
    auto u = toUnicode(text);
    auto p = toUnicode(part);
    if (p.isEmpty()) return std::nullopt;
    int32_t at = u.indexOf(p);
    if (at < 0) return std::nullopt;
    // Both numbers are UTF-16 units: finding "😀x" in "a😀x" gives location 1, length 3.
    return Range{static_cast<std::size_t>(at), static_cast<std::size_t>(p.length())};
}

// Works byte by byte: every byte of a multi-byte UTF-8 character is 0x80 or above, so none is
// taken for a blank or tab.
std::string Text::trimBlanksAndTabs(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isBlankOrTab(text[b])) ++b;
    while (e > b && isBlankOrTab(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::string Text::trimWhitespaceAndNewlines(std::string_view text) {
    auto u = toUnicode(text);
    int32_t b = 0, e = u.length();
    while (b < e && u_isUWhiteSpace(u.char32At(b))) b = u.moveIndex32(b, 1);
    while (e > b) {
        // Steps back one code point, so a trailing surrogate pair is tested as a whole.
        int32_t prev = u.moveIndex32(e, -1);
        if (!u_isUWhiteSpace(u.char32At(prev))) break;
        e = prev;
    }
    icu::UnicodeString part;
    u.extractBetween(b, e, part);
    return toUtf8(part);
}

bool Text::matches(std::string_view pattern, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher m(toUnicode(pattern), toUnicode(text), 0, status);
    if (U_FAILURE(status)) return false;
    // matches() requires the whole text to match, whereas find() in containsMatch accepts any
    // part.
    bool r = m.matches(status);
    return U_SUCCESS(status) && r;
}

bool Text::containsMatch(std::string_view pattern, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher m(toUnicode(pattern), toUnicode(text), 0, status);
    if (U_FAILURE(status)) return false;
    bool r = m.find(status);
    return U_SUCCESS(status) && r;
}

bool Text::isValidUtf8(std::string_view text) {
    int32_t i = 0;
    auto n = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves i past one sequence and sets c negative when the bytes there are not
        // well-formed UTF-8.
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace platform::ui
