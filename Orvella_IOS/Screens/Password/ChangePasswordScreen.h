#pragma once

#include <memory>

#include "Orvella_IOS/Screens/Kit/StoryboardExtension.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstModel.h"
#include "platform/ui/Storyboard.h"

namespace orvella {

// A password-change screen of the storyboard "ChangePassword" (the first-login change or the
// change from the menu) with its model, ready to be pushed; its body starts with the account
// token. None when the storyboard is missing.
template <class Screen>
std::shared_ptr<Screen> makeChangePasswordScreen() {
    auto storyboard = platform::ui::Storyboard::storyboardWithName("ChangePassword");
    if (!storyboard) return nullptr;
    auto screen = StoryboardExtension::instantiate<Screen>(*storyboard);
    auto model = std::make_shared<ChangePasswordFirstModel>();
    model->setController(screen);
    screen->setModel(model);
    return screen;
}

}  // namespace orvella
