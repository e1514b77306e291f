#include "Orvella_IOS/Screens/Kit/OVButton.h"

#include "Orvella_IOS/Screens/Kit/ViewExtension.h"

namespace orvella {

std::shared_ptr<OVButton> OVButton::make(platform::ui::Rect frame) { return std::make_shared<OVButton>(frame); }

OVButton::OVButton(platform::ui::Rect frame) : Button(frame) {
    ViewExtension::roundCorners(*this, ViewExtension::allCorners, 4);
}

}  // namespace orvella
