#pragma once

#include <memory>

#include "Orvella_IOS/Screens/Base/BaseViewControllerProtocol.h"

namespace orvella {

// What the side menu asks of the screen that opened it (Home), so that the menu does not
// depend on that screen. Main thread.
class DelegateOVMenuView {
public:
    virtual ~DelegateOVMenuView() = default;
    // The screen that asks before logging out and then logs out: the opener while it is the
    // root of the tab bar at the root of the first window; nullptr otherwise.
    virtual std::shared_ptr<BaseViewControllerProtocol> screenForLogOut() = 0;
};

}  // namespace orvella
