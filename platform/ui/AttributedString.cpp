/*
 * Stores text with attribute runs whose ranges count UTF-16 units; a run ending past the text's
 * length is rejected and not stored.
 */
#include "platform/ui/AttributedString.h"

#include "platform/ui/Text.h"

namespace platform::ui {

std::size_t AttributedString::length() const { return Text::utf16Length(text_); }

bool AttributedString::addAttributes(TextAttributesRun run) {
    if (run.range.end() > length()) return false;
    runs_.push_back(std::move(run));
    return true;
}

TextAttributesRun AttributedString::attributesAt(std::size_t index) const {
    TextAttributesRun out;
    out.range = {index, 1};
    // Runs are applied in the order they were added, so for each attribute the last covering run
    // that sets it wins; attributes no run sets stay unset.
    for (auto& r : runs_) {
        if (index < r.range.location || index >= r.range.end()) continue;
        if (r.foregroundColor) out.foregroundColor = r.foregroundColor;
        if (r.font) out.font = r.font;
        if (r.underlineStyle) out.underlineStyle = r.underlineStyle;
        if (r.underlineColor) out.underlineColor = r.underlineColor;
    }
    return out;
}

}  // namespace platform::ui
