#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

// Unicode text helpers on UTF-8 texts, built on ICU. Positions given as Range are UTF-16 code
// units, as the platform's text ranges count them.
class Text {
public:
    // Full Unicode upper case ("Huỷ" gives "HUỶ"); an empty locale means the root locale.
    static std::string uppercase(std::string_view text, const std::string& locale = "");
    static std::string lowercase(std::string_view text, const std::string& locale = "");
    // Every word with its first character in title case and the rest in lower case. Words are
    // split only at white space and line breaks: "e-mail sent" becomes "E-mail Sent", and a
    // word that begins with a mark keeps its letters small ("(note)" stays "(note)").
    static std::string capitalized(std::string_view text);
    // User-perceived characters: a composed emoji or a letter with combining marks count as one.
    static std::size_t graphemeCount(std::string_view text);
    // The text split into user-perceived characters.
    static std::vector<std::string> graphemes(std::string_view text);
    static std::size_t utf16Length(std::string_view text);
    // The text with the UTF-16 range replaced; absent when the range does not fall within the
    // text or splits a surrogate pair.
    static std::optional<std::string> replacingRange(std::string_view text, Range range, std::string_view replacement);
    // The UTF-16 range of the first occurrence of part in text; absent when not found.
    static std::optional<Range> rangeOf(std::string_view text, std::string_view part);
    // Blanks and tabs removed from both ends (line breaks kept).
    static std::string trimBlanksAndTabs(std::string_view text);
    // White space and line breaks removed from both ends.
    static std::string trimWhitespaceAndNewlines(std::string_view text);
    // Whether the whole text matches the ICU regular expression (evaluated over code points).
    // An invalid pattern matches nothing.
    static bool matches(std::string_view pattern, std::string_view text);
    // Whether some part of the text matches.
    static bool containsMatch(std::string_view pattern, std::string_view text);
    // Whether the text is valid UTF-8.
    static bool isValidUtf8(std::string_view text);
};

}  // namespace platform::ui
