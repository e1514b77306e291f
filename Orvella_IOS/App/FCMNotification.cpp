/*
 * Connects the notification centre and the push client to the app. Tokens go into AppPreferences
 * and out as a broadcast, and every presented or tapped notification triggers
 * NotificationRoute::deliver.
 */
#include "Orvella_IOS/App/FCMNotification.h"

#include "Orvella_IOS/Services/Push/NotificationRoute.h"
#include "Orvella_IOS/Services/Push/PushToken.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "platform/foundation/NotificationCenter.h"

namespace orvella {

using namespace platform::notify;
using platform::foundation::Value;

std::shared_ptr<FCMNotification> FCMNotification::shared() {
    // Never released: the notification centre and the push client hold it weakly.
    static auto* instance = new std::shared_ptr<FCMNotification>(new FCMNotification());
    return *instance;
}

void FCMNotification::resetPushToken() { PushToken::reset(); }

void FCMNotification::didReceiveRegistrationToken(MessagingClient&, std::optional<std::string> token) {
    // A missing token is stored and posted as the empty text rather than skipped.
    std::string text = token.value_or("");
    AppPreferences::shared().setFcmToken(text);
    // Posted with no sender object; observers find the text under the "token" key.
    platform::foundation::NotificationCenter::defaultCenter().post(kTokenNotification, Value(),
                                                                   Value{{"token", Value(text)}});
}

void FCMNotification::willPresentNotification(UserNotificationCenter&, std::shared_ptr<UserNotification>,
                                              std::function<void(PresentationOptions)> completionHandler) {
    if (completionHandler)
        completionHandler(kPresentationOptionAlert | kPresentationOptionSound | kPresentationOptionBadge);
    // The system is answered before routing, whereas a tapped response below is routed first and
    // answered after.
    NotificationRoute::deliver();
}

void FCMNotification::didReceiveNotificationResponse(UserNotificationCenter&, std::shared_ptr<UserNotificationResponse>,
                                                     std::function<void()> completionHandler) {
    NotificationRoute::deliver();
    if (completionHandler) completionHandler();
}

}  // namespace orvella
