/*
 * Resets the push state: clears the app badge, asks the messaging client to delete its
 * registration token, then stores whatever token the client reports afterwards. Storing goes
 * through AppPreferences, which also mirrors the token into the user defaults.
 */
#include "Orvella_IOS/Services/Push/PushToken.h"

#include <optional>
#include <string>

#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "Orvella_IOS/Services/State/DebugPrint.h"
#include "platform/notify/MessagingClient.h"
#include "platform/ui/Application.h"

namespace orvella {

using platform::notify::MessagingClient;

void PushToken::reset() {
    platform::ui::Application::shared().setApplicationIconBadgeNumber(0);
    // The completion runs whether or not the deletion failed. An error is only logged.
    MessagingClient::messaging().deleteTokenWithCompletion([](std::optional<std::string> error) {
        if (error) DebugPrint::print("Error deleting the push token: " + *error);
        // After a successful deletion, the client may report no token, and the stored one is then
        // left as it was.
        if (auto token = MessagingClient::messaging().registrationToken()) {
            // The token itself never goes to a log line.
            DebugPrint::print("FCM token read after the deletion");
            AppPreferences::shared().setFcmToken(*token);
        }
    });
}

}  // namespace orvella
