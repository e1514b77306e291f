#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

enum UnderlineStyle : int { UnderlineStyleNone = 0, UnderlineStyleSingle = 1, UnderlineStyleThick = 2, UnderlineStyleDouble = 9 };

// Attributes of a part of an attributed text.
struct TextAttributesRun {
    Range range;  // UTF-16 units
    std::optional<Color> foregroundColor;
    std::optional<Font> font;
    std::optional<int> underlineStyle;
    std::optional<Color> underlineColor;
};

// A text with attribute runs (later runs override earlier ones where they overlap).
class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string text) : text_(std::move(text)) {}

    const std::string& string() const { return text_; }
    std::size_t length() const;  // UTF-16 units
    const std::vector<TextAttributesRun>& runs() const { return runs_; }
    // Adds attributes over a range; false when the range is outside the text.
    bool addAttributes(TextAttributesRun run);
    // The attributes in force at a UTF-16 index (merged over the runs).
    TextAttributesRun attributesAt(std::size_t index) const;
    bool operator==(const AttributedString&) const = default;

private:
    std::string text_;
    std::vector<TextAttributesRun> runs_;
};

inline bool operator==(const TextAttributesRun& a, const TextAttributesRun& b) {
    return a.range == b.range && a.foregroundColor == b.foregroundColor && a.font == b.font &&
           a.underlineStyle == b.underlineStyle && a.underlineColor == b.underlineColor;
}

}  // namespace platform::ui
