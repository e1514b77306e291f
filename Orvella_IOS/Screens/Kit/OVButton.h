#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"

namespace orvella {

// The app's button: all four corners rounded with radius 4.
class OVButton : public platform::ui::Button {
public:
    static std::shared_ptr<OVButton> make(platform::ui::Rect frame = {});
    explicit OVButton(platform::ui::Rect frame = {});
    std::string className() const override { return "OVButton"; }
};

}  // namespace orvella
