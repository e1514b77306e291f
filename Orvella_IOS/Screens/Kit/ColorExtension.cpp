/*
 * Turns hex colour text into a platform colour. The text is trimmed to its letters and digits, its
 * leading hexadecimal number is scanned, and the number of characters left decides how that number
 * splits into channels.
 */
#include "Orvella_IOS/Screens/Kit/ColorExtension.h"

#include <cstdint>
#include <string>

#include "platform/ui/Text.h"

namespace orvella {

namespace {

// ASCII letters and digits, and every byte of a non-ASCII character (letters of other scripts).
bool isAlphanumeric(unsigned char c) {
    // Bytes at 0x80 and above count as alphanumeric, so the trimming never cuts a multi-byte
    // character apart.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

int colorHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The leading hexadecimal number (an optional "0x" first); 0 when there is none. Saturates at
// the largest 32-bit value.
std::uint32_t scanHex(std::string_view text) {
    std::size_t i = 0;
    // The prefix is skipped only when a hex digit follows it, so "0x" on its own scans as 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && colorHexDigit(text[2]) >= 0) i = 2;
    std::uint64_t value = 0;
    for (; i < text.size() && colorHexDigit(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<std::uint64_t>(colorHexDigit(text[i]));
        // Checking after each digit keeps the 64-bit accumulator from overflowing on long input.
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

platform::ui::Color ColorExtension::colorWithHex(std::string_view hex) {
    std::size_t begin = 0, end = hex.size();
    while (begin < end && !isAlphanumeric(static_cast<unsigned char>(hex[begin]))) ++begin;
    while (end > begin && !isAlphanumeric(static_cast<unsigned char>(hex[end - 1]))) --end;
    std::string_view trimmed = hex.substr(begin, end - begin);
    std::uint32_t v = scanHex(trimmed);
    std::uint32_t a = 255, r = 0, g = 0, b = 0;
    // The case comes from the character count of the whole trimmed text, not from how many digits
    // were scanned.
    switch (platform::ui::Text::graphemeCount(trimmed)) {
        // Example: "abc" gives v=0xABC, so r=0xA*17=170, g=0xB*17=187 and b=0xC*17=204, each digit
        // doubled as in "aabbcc".
        case 3: r = (v >> 8) * 17, g = ((v >> 4) & 0xF) * 17, b = (v & 0xF) * 17; break;
        // Example: "#DA303B" trims to "DA303B", giving r=0xDA=218, g=0x30=48 and b=0x3B=59, with
        // alpha left at 255.
        case 6: r = v >> 16, g = (v >> 8) & 0xFF, b = v & 0xFF; break;
        case 8: a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF; break;
        default: break;
    }
    return platform::ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0, a / 255.0);
}

}  // namespace orvella
