/*
 * Implements the label's text state and sizing. Plain and attributed text are kept in step:
 * setting plain text drops the attributed value, setting attributed text copies its string, and
 * both request layout. Sizes come from the font's text width and line height, rounded up.
 */
#include "platform/ui/Label.h"

#include <cmath>

namespace platform::ui {

Label::Label(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(std::string text) {
    text_ = std::move(text);
    attributed_.reset();
    setNeedsLayout();
}

void Label::setAttributedText(std::optional<AttributedString> a) {
    attributed_ = std::move(a);
    text_ = attributed_ ? attributed_->string() : std::string();
    setNeedsLayout();
}

Size Label::intrinsicContentSize() const {
    if (text_.empty()) return {0, 0};
    return {std::ceil(font_.widthOfText(text_)), std::ceil(font_.lineHeight())};
}

Size Label::sizeThatFits(Size size) const {
    Size one = intrinsicContentSize();
    // Wraps only when a positive width is offered and one line does not fit. Lines = ceil(width /
    // offered), capped by numberOfLines when it is positive. For example, 250 wide in 100 gives 3
    // lines at width 100.
    if (lines_ == 1 || size.width <= 0 || one.width <= size.width) return one;
    double lines = std::ceil(one.width / size.width);
    if (lines_ > 0) lines = std::min<double>(lines, static_cast<double>(lines_));
    return {size.width, std::ceil(lines * font_.lineHeight())};
}

std::string Label::dumpLine() const {
    std::string s = View::dumpLine() + " \"" + text_ + "\"";
    if (attributed_) {
        // Appends "underlined" once if any run has a non-zero underline style.
        for (auto& r : attributed_->runs())
            if (r.underlineStyle.value_or(0) != 0) {
                s += " underlined";
                break;
            }
    }
    return s;
}

}  // namespace platform::ui
