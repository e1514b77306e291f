/*
 * Declares the label view and the alignment and line-break enums it stores. text_ always holds the
 * plain string, and attributed_ is present only after attributed text was set. Font, colour, line
 * count, alignment, line break and font scaling are stored values. Their setters do not request
 * layout, unlike setText and setAttributedText.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

// A text on the screen. Setting the text clears the attributed text's runs; setting the
// attributed text sets the text. Its width is deterministic (Font::widthOfText).
class Label : public View {
public:
    explicit Label(Rect frame = {});
    std::string className() const override { return "Label"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> a);
    const Font& font() const { return font_; }
    void setFont(Font f) { font_ = std::move(f); }
    const Color& textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    long numberOfLines() const { return lines_; }
    // 0 lifts the line limit in sizeThatFits; the default 1 keeps one line whatever width is
    // offered.
    void setNumberOfLines(long n) { lines_ = n; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m) { lineBreak_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjustsFont_ = a; }
    double minimumScaleFactor() const { return minScale_; }
    void setMinimumScaleFactor(double f) { minScale_ = f; }

    // One line of text: its deterministic width, the font's line height.
    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    std::string dumpLine() const override;

private:
    // Equals attributed_->string() whenever attributed text is set, so sizing reads only this.
    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    long lines_ = 1;
    TextAlignment alignment_ = TextAlignment::Natural;
    LineBreakMode lineBreak_ = LineBreakMode::TruncatingTail;
    bool adjustsFont_ = false;
    double minScale_ = 0;
};

}  // namespace platform::ui
