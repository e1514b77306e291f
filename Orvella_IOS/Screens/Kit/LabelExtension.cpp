/*
 * Styles a label with one attributed string: colour and font over the whole text, then a single
 * underline run, either over the whole text or over the range Text::rangeOf finds for
 * underlineText.
 */
#include "Orvella_IOS/Screens/Kit/LabelExtension.h"

#include "platform/ui/AttributedString.h"
#include "platform/ui/Text.h"

namespace orvella {

using namespace platform::ui;

void LabelExtension::setUnderlinedText(Label& label, const std::optional<std::string>& underlineText,
                                       const std::optional<Color>& underlineColor, const std::string& text,
                                       const Color& color, const Font& font) {
    AttributedString attributed(text);
    Range whole{0, attributed.length()};
    TextAttributesRun base;
    base.range = whole;
    base.foregroundColor = color;
    base.font = font;
    attributed.addAttributes(base);
    // With no underlineText the whole text is underlined; when it is given but not found, nothing
    // is underlined.
    std::optional<Range> part = underlineText ? Text::rangeOf(text, *underlineText) : std::optional<Range>(whole);
    if (part) {
        TextAttributesRun underline;
        underline.range = *part;
        // This run is added after the base run, so on its range the underline colour applies, or
        // the base colour when no underline colour is given.
        underline.foregroundColor = underlineColor.value_or(color);
        underline.underlineStyle = UnderlineStyleSingle;
        attributed.addAttributes(underline);
    }
    label.setAttributedText(attributed);
}

}  // namespace orvella
