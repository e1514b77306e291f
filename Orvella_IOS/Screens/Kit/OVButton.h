#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"

namespace orvella {

// The app's button: all four corners rounded with radius 4.
class OVButton : public platform::ui::Button {
public:
    static std::shared_ptr<OVButton> make(platform::ui::Rect frame = {});
    explicit OVButton(platform::ui::Rect frame = {});
    std::string className() const override { return "OVButton"; }

    // The title in the font given: white when the button is enabled, grey when it is disabled.
    void setTitleWhiteOrGrey(const std::string& title, const platform::ui::Font& font);
};

}  // namespace orvella
