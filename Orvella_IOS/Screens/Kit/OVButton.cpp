/*
 * Builds the app's button: construction rounds all four corners to radius 4, and the title setter
 * registers two attributed titles, one per control state, so the platform switches the colour
 * itself when the button is enabled or disabled.
 */
#include "Orvella_IOS/Screens/Kit/OVButton.h"

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"
#include "platform/ui/AttributedString.h"

namespace orvella {

std::shared_ptr<OVButton> OVButton::make(platform::ui::Rect frame) { return std::make_shared<OVButton>(frame); }

OVButton::OVButton(platform::ui::Rect frame) : Button(frame) {
    ViewExtension::roundCorners(*this, ViewExtension::allCorners, 4);
}

void OVButton::setTitleWhiteOrGrey(const std::string& title, const platform::ui::Font& font) {
    using namespace platform::ui;
    auto titled = [&](const Color& color) {
        AttributedString attributed(title);
        TextAttributesRun run;
        // One run spanning the attributed string's whole length, so the font and colour cover
        // every character.
        run.range = Range{0, attributed.length()};
        run.font = font;
        run.foregroundColor = color;
        attributed.addAttributes(run);
        return attributed;
    };
    setAttributedTitle(titled(EnumConstant::whiteColor()), ControlStateNormal);
    setAttributedTitle(titled(EnumConstant::grayColor()), ControlStateDisabled);
}

}  // namespace orvella
