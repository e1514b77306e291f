/*
 * Compares texts in two ways. numeric walks both strings together, comparing digit runs by value
 * and other bytes by unsigned value. equalsIgnoringCase folds pure ASCII by hand and hands any
 * other text to ICU case folding.
 */
#include "platform/foundation/TextCompare.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace platform::foundation {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}

int TextCompare::numeric(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Runs compare as numbers only when both sides are at a digit; a digit against a letter
        // falls through to the byte comparison below.
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t si = i, sj = j;
            while (i < a.size() && isDigit(a[i])) ++i;
            while (j < b.size() && isDigit(b[j])) ++j;
            // Compare the runs by value: skip leading zeros, then by length, then digit by digit.
            std::string_view ra = a.substr(si, i - si), rb = b.substr(sj, j - sj);
            while (ra.size() > 1 && ra.front() == '0') ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0') rb.remove_prefix(1);
            // Once leading zeros are dropped, the longer run is the larger number: "010" against
            // "9" becomes "10" against "9", length 2 over 1, so 1.
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            if (int c = ra.compare(rb); c != 0) return c < 0 ? -1 : 1;
            // Equal runs such as "007" and "7" count as equal, and the walk goes on after them.
            continue;
        }
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one side is used up, the one with text left sorts later, so "11.0" against "11" is 1.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool TextCompare::equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto ascii = [](std::string_view s) {
        for (unsigned char c : s)
            if (c > 0x7F) return false;
        return true;
    };
    if (ascii(a) && ascii(b)) {
        // Plain ASCII folds letter by letter; anything else needs full case folding ("ß" is "ss").
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
            if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
        }
        return true;
    }
    auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace platform::foundation
