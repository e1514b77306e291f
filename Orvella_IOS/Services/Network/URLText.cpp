/*
 * Tells whether a text may be used as a URL, checking each byte against letters, digits and a
 * fixed punctuation set.
 */
#include "Orvella_IOS/Services/Network/URLText.h"

#include <string_view>

namespace orvella {

std::optional<std::string> URLText::makeURL(const std::string& text) {
    if (text.empty()) return std::nullopt;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    for (unsigned char c : text) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Bytes of 128 and above are never in the set, so any non-ASCII text is refused; "a b"
        // fails on the blank.
        if (!alnum && allowed.find(static_cast<char>(c)) == std::string_view::npos) return std::nullopt;
    }
    return text;
}

}  // namespace orvella
