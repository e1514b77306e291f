#pragma once

#include <memory>

#include "Orvella_IOS/Services/Push/NotificationReceiver.h"

namespace orvella {

// Where a presented or tapped push notification goes. The screens that act on one register
// here themselves (Home, when its storyboard makes it), and the push handling delivers to them,
// so it knows no screen. Receivers are held weakly: a released one gets nothing. Main thread.
class NotificationRoute {
public:
    static void addReceiver(const std::shared_ptr<NotificationReceiver>& receiver);
    // Offers the notification to the live receivers, in the order they registered, until one
    // takes it; false when none did.
    static bool deliver();
};

}  // namespace orvella
