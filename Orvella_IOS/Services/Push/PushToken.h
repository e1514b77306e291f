#pragma once

namespace orvella {

// The push-messaging client's registration token as the app keeps it (AppPreferences'
// fcmToken). Main thread.
class PushToken {
public:
    // Badge 0, then deletes the registration token; once the deletion completes (also after a
    // failure) the client's current token, when it has one, becomes AppPreferences' push token. A
    // token issued later arrives through the push client's delegate.
    static void reset();
};

}  // namespace orvella
