#pragma once

namespace orvella {

// A screen that a presented or tapped push notification may reach (Home). Main thread.
class NotificationReceiver {
public:
    virtual ~NotificationReceiver() = default;
    // Acts on the notification when this receiver is where notifications go now; true when it
    // did.
    virtual bool receiveNotification() = 0;
};

}  // namespace orvella
