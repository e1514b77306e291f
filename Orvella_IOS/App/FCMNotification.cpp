#include "Orvella_IOS/App/FCMNotification.h"

#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Home/HomeViewController.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "Orvella_IOS/Services/State/DebugPrint.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace orvella {

using namespace platform::notify;
using platform::foundation::Value;
using platform::ui::Application;

std::shared_ptr<FCMNotification> FCMNotification::shared() {
    // Never released: the notification centre and the push client hold it weakly.
    static auto* instance = new std::shared_ptr<FCMNotification>(new FCMNotification());
    return *instance;
}

void FCMNotification::resetPushToken() {
    Application::shared().setApplicationIconBadgeNumber(0);
    MessagingClient::messaging().deleteTokenWithCompletion([](std::optional<std::string> error) {
        if (error) DebugPrint::print("Error deleting the push token: " + *error);
        if (auto token = MessagingClient::messaging().registrationToken()) {
            // The token itself never goes to a log line.
            DebugPrint::print("FCM token read after the deletion");
            AppPreferences::shared().setFcmToken(*token);
        }
    });
}

void FCMNotification::didReceiveRegistrationToken(MessagingClient&, std::optional<std::string> token) {
    std::string text = token.value_or("");
    AppPreferences::shared().setFcmToken(text);
    platform::foundation::NotificationCenter::defaultCenter().post(kTokenNotification, Value(),
                                                                   Value{{"token", Value(text)}});
}

std::shared_ptr<HomeViewController> FCMNotification::reachableHome() {
    auto windows = Application::shared().windows();
    if (windows.empty() || !windows.front()->rootViewController()) return nullptr;
    auto tabBar = std::dynamic_pointer_cast<BaseTabBarController>(windows.front()->rootViewController());
    if (!tabBar || tabBar->viewControllers().empty()) return nullptr;
    auto navigation = std::dynamic_pointer_cast<BaseNavigationController>(tabBar->viewControllers().front());
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<HomeViewController>(navigation->viewControllers().front());
}

void FCMNotification::routeToHome() {
    if (auto home = reachableHome()) home->openPendingAuthorisation();
}

void FCMNotification::willPresentNotification(UserNotificationCenter&, std::shared_ptr<UserNotification>,
                                              std::function<void(PresentationOptions)> completionHandler) {
    if (completionHandler)
        completionHandler(kPresentationOptionAlert | kPresentationOptionSound | kPresentationOptionBadge);
    routeToHome();
}

void FCMNotification::didReceiveNotificationResponse(UserNotificationCenter&, std::shared_ptr<UserNotificationResponse>,
                                                     std::function<void()> completionHandler) {
    routeToHome();
    if (completionHandler) completionHandler();
}

}  // namespace orvella
