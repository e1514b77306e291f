#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/notify/MessagingClient.h"
#include "platform/notify/UserNotificationCenter.h"

namespace orvella {

// The app's push handling: the delegate of the notification centre and of the push-messaging
// client. It keeps the registration token in AppPreferences (and posts "FCMToken" with it), and
// hands a presented or tapped notification to the NotificationRoute, where Home has registered
// itself: Home opens the pending authorisation while it is the root of the tab bar at the root.
// One instance for the process, created on first use and never released; main thread.
class FCMNotification : public platform::foundation::Object,
                        public platform::notify::UserNotificationCenterDelegate,
                        public platform::notify::MessagingClientDelegate {
public:
    static constexpr const char* kTokenNotification = "FCMToken";

    static std::shared_ptr<FCMNotification> shared();
    std::string className() const override { return "FCMNotification"; }

    // PushToken::reset: badge 0, then deletes the registration token; once the deletion
    // completes (also after a failure) the client's current token, when it has one, becomes
    // AppPreferences' push token. A token issued later arrives through didReceiveRegistrationToken.
    void resetPushToken();

    // The client's new token (the empty text when none): stored, then posted as "FCMToken".
    void didReceiveRegistrationToken(platform::notify::MessagingClient& messaging,
                                     std::optional<std::string> token) override;
    // Presented with alert, sound and badge; then handed to the NotificationRoute.
    void willPresentNotification(platform::notify::UserNotificationCenter& center,
                                 std::shared_ptr<platform::notify::UserNotification> notification,
                                 std::function<void(platform::notify::PresentationOptions)> completionHandler) override;
    // Handed to the NotificationRoute; the completion handler runs once on every path.
    void didReceiveNotificationResponse(platform::notify::UserNotificationCenter& center,
                                        std::shared_ptr<platform::notify::UserNotificationResponse> response,
                                        std::function<void()> completionHandler) override;

private:
    FCMNotification() = default;
};

}  // namespace orvella
