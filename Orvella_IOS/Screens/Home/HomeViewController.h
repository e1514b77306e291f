#pragma once

#include <memory>
#include <string>

#include "Orvella_IOS/Screens/Base/BaseViewController.h"
#include "Orvella_IOS/Screens/Base/DetachableScreen.h"
#include "Orvella_IOS/Screens/Home/HomeControllerProtocol.h"
#include "Orvella_IOS/Screens/Home/HomeModelProtocol.h"
#include "Orvella_IOS/Screens/Kit/OVNavigationBarView.h"
#include "Orvella_IOS/Screens/Menu/DelegateOVMenuView.h"
#include "Orvella_IOS/Services/Push/NotificationReceiver.h"
#include "ZephalMobileSDK/Screens/CallBackListener.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace orvella {

class OVMenuView;

// Home (storyboard "Home"): the screen after log-in, where the app hands over to the SDK. When it
// loads it brands the SDK and asks for the account profile; each successful profile reply, each
// tap on its authorisation entry and each push notification routed to it opens the pending
// authorisation on Home's navigation controller. It is the SDK's delegate and answers all nine
// callbacks. Its menu button opens the side menu, whose delegate it is.
//
// When its storyboard makes it, Home registers itself with the NotificationRoute; notifications
// and the menu's log-out reach it only while it is the root of the first tab of the
// BaseTabBarController at the root of the first window. A notification's request is what the
// person sees next: what Home laid over its screen (the side menu, the log-out question) goes,
// unanswered, before the SDK opens over it.
class HomeViewController : public BaseViewController,
                           public HomeControllerProtocol,
                           public DetachableScreen,
                           public NotificationReceiver,
                           public DelegateOVMenuView,
                           public zephal::CallBackListener::OnSuccess,
                           public zephal::CallBackListener::OnFailure,
                           public zephal::CallBackListener::DeviceRegistrationSucceeded,
                           public zephal::CallBackListener::DeviceRegistrationFailed,
                           public zephal::CallBackListener::RequestAuthorised,
                           public zephal::CallBackListener::RequestCancelled,
                           public zephal::CallBackListener::PendingAuthorizationFailure,
                           public zephal::CallBackListener::DeRegisterSuccssfulResponse,
                           public zephal::CallBackListener::DeRegisterFailureResponse {
public:
    static constexpr const char* kClassName = "HomeViewController";
    static constexpr double kPushRegistrationDelay = 5.0;

    HomeViewController();
    std::string className() const override { return kClassName; }

    struct Outlets {
        std::shared_ptr<OVNavigationBarView> navigationBarView;
        std::shared_ptr<platform::ui::ImageView> rightImageView;
        std::shared_ptr<platform::ui::Label> registerDevicerLabel;
    };
    void connect(const Outlets& outlets);

    std::shared_ptr<OVNavigationBarView> navigationBarView() const { return navigationBarView_.lock(); }
    std::shared_ptr<platform::ui::ImageView> rightImageView() const { return rightImageView_.lock(); }
    std::shared_ptr<platform::ui::Label> registerDevicerLabel() const { return registerDevicerLabel_.lock(); }
    const std::shared_ptr<HomeModelProtocol>& model() const { return model_; }
    void setModel(std::shared_ptr<HomeModelProtocol> model) { model_ = std::move(model); }
    const std::shared_ptr<zephal::ZephalManager>& zephalManager() const { return zephalManager_; }

    // Made by its storyboard: registers with the NotificationRoute.
    void awakeFromNib() override;
    void viewDidLoad() override;

    // The hand-over: the SDK's progress overlay, then the open with AppPreferences' server URL,
    // user id, client id and client secret (absent when missing), Home's navigation controller
    // and Home as the delegate.
    void openPendingAuthorisation() override;
    // A one-shot 5-second timer on the main run loop that registers the push token (through the
    // model, when there is one) while the account signed in now still is.
    void startPushRegistrationTimer() override;

    // Actions: the authorisation entry, and the bar's menu button (opens the side menu on the
    // last window, with Home as its delegate).
    void handleRegisterDevicerCloud(platform::foundation::ObjectRef sender);
    void handleTapLeftButton(const std::shared_ptr<OVNavigationBarView>& bar) override;

    // A presented or tapped notification: opens the pending authorisation while Home is the root
    // of the tab bar at the root.
    bool receiveNotification() override;
    // The menu's log-out asks on Home while it is the root of the tab bar at the root.
    std::shared_ptr<BaseViewControllerProtocol> screenForLogOut() override;

    // The SDK's callbacks (main thread). Each writes a debug line with its name only.
    void onSuccess(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) override;
    void onFailure(const platform::foundation::Value& errorText, const platform::foundation::Value& statusCode) override;
    void deviceRegistrationSucceeded() override;
    void deviceRegistrationFailed(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) override;
    void requestAuthorised(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) override;
    void requestCancelled(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) override;
    void pendingAuthorizationFailure(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) override;
    void deRegisterSuccssfulResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) override;
    void deRegisterFailureResponse(const platform::foundation::Value& errorText, const platform::foundation::Value& statusCode) override;

    // The tab bar is going: the facade lets go of Home's navigation controller and of Home (it
    // keeps both strongly once opened, and Home keeps the facade).
    void detachFromOutside() override;

    // The SDK branding Home sets, in its order: request title, language, levels 1, 2, 3, 5, 6.
    static void brandSDK();

private:
    // Whether Home is the root of the first tab (a BaseNavigationController) of the
    // BaseTabBarController that is the root of the first window.
    bool isOnTheRootTabBar();

    // The side menu Home opened last.
    std::weak_ptr<OVMenuView> menu_;
    std::weak_ptr<OVNavigationBarView> navigationBarView_;
    std::weak_ptr<platform::ui::ImageView> rightImageView_;
    std::weak_ptr<platform::ui::Label> registerDevicerLabel_;
    std::shared_ptr<HomeModelProtocol> model_;
    const std::shared_ptr<zephal::ZephalManager> zephalManager_;
};

}  // namespace orvella
