#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "ZephalMobileSDK/Screens/ZephalEntryRoute.h"

namespace platform::ui {
class NavigationController;
}  // namespace platform::ui

namespace zephal {

// The SDK's facade for the host application (create it with std::make_shared; no arguments).
//
// Class methods, callable at any time: the thirteen branding levels, the language tag and the
// title of the pending-authorisation screen (process-wide), and the current user's access
// token. A colour setter takes a colour text ("#RRGGBB"); an absent or empty text selects the
// level's default (DEFAULT_BRANDING_COLOR_LEVEL_...). A getter returns the level's colour,
// first fixing it from the default when none is set.
//
// Instance methods (main thread): the open, which pushes the SDK's entry screen onto the
// host's navigation controller, the reopen for a user registered on this device, and the
// de-registration of this device. The host hears of everything through the CallBackListener
// parts its delegate answers (CallBackListener.h).
class ZephalManager : public platform::foundation::Object {
public:
    using Text = std::optional<std::string>;
    using Color = platform::ui::Color;
    using Value = platform::foundation::Value;
    using ObjectRef = platform::foundation::ObjectRef;
    using NavigationControllerRef = std::shared_ptr<platform::ui::NavigationController>;

    // The route the entry screen is given: 0 one-time code, 1 pending authorisation, 2 the
    // missing-data alert, 3 an open with complete values, 4 the no-keychain alert (the open
    // could not keep the client secret: the device's keychain cannot be written).
    static constexpr std::int64_t kPushTypeOneTimeCode = ZephalEntryRoute::kPushTypeOneTimeCode;
    static constexpr std::int64_t kPushTypePendingAuthorisation = ZephalEntryRoute::kPushTypePendingAuthorisation;
    static constexpr std::int64_t kPushTypeMissingData = ZephalEntryRoute::kPushTypeMissingData;
    static constexpr std::int64_t kPushTypeComplete = ZephalEntryRoute::kPushTypeComplete;
    static constexpr std::int64_t kPushTypeNoKeychain = ZephalEntryRoute::kPushTypeNoKeychain;

    ZephalManager();
    std::string className() const override { return "ZephalManager"; }

    // ---- Branding, language, title, token ---------------------------------------------------

    static void setLevelOneColor(const Text& color);
    static void setLevelTwoColor(const Text& color);
    static void setLevelThreeColor(const Text& color);
    static void setLevelFourColor(const Text& color);
    static void setLevelFiveColor(const Text& color);
    static void setLevelSixColor(const Text& color);
    static void setLevelSevenColor(const Text& color);
    static void setLevelEightColor(const Text& color);
    static void setLevelNineColor(const Text& color);
    static void setLevelTenColor(const Text& color);
    static void setLevelElevenColor(const Text& color);
    static void setLevelTwelveColor(const Text& color);
    static void setLevelThirteenColor(const Text& color);

    static Color getLevelOneColor();
    static Color getLevelTwoColor();
    static Color getLevelThreeColor();
    static Color getLevelFourColor();
    static Color getLevelFiveColor();
    static Color getLevelSixColor();
    static Color getLevelSevenColor();
    static Color getLevelEightColor();
    static Color getLevelNineColor();
    static Color getLevelTenColor();
    static Color getLevelElevenColor();
    static Color getLevelTwelveColor();
    static Color getLevelThirteenColor();

    // The same by level number, 1 to 13 (other numbers do nothing / give black).
    static void setLevelColor(int level, const Text& color);
    static Color getLevelColor(int level);
    // The default text of a level ("" outside 1 to 13).
    static std::string defaultLevelColor(int level);

    // The language tag, kept as given ("" until set). Nothing else in the SDK reads it: the
    // SDK's texts follow the device language.
    static void setLanguage(const std::string& language);
    static std::string getLanguage();
    // The title of the pending-authorisation screen. Reading a missing or empty title first
    // stores, then returns, the localised "ZEPHAL_REMOTE_SIGNING_DIALOG_MSG".
    static void setAuthorisationRequestTitle(const Text& title);
    static std::string getAuthorisationRequestTitle();
    // The access token the SDK keeps for its current user ("zephal_UserId"), "" when none;
    // the stored id becomes the current user again.
    static std::string getUserAccessToken();

    // ---- Opening and de-registering -----------------------------------------------------------

    // Keeps the navigation controller, user id and client id; with all four connection values
    // present and non-empty stores them (user id, server URL, client id in the user defaults,
    // the client secret in the SDK's keychain store), sets the overlay's label, copies
    // isFromDashBoard into the session, keeps the delegate and pushes the entry screen
    // (type 3) without animation. Otherwise stores nothing, keeps the earlier delegate and
    // pushes an entry screen of type 2, which only shows the missing-data alert.
    //
    // While a step of this device's whose answer decides what a new opening finds is under way
    // at the service (a registration, a signed result, a decline: ZephalStepsUnderWay) an
    // opening, of either kind, is held, nothing stored, and made once the step has come to its
    // end, or at the latest after ZephalStepsUnderWay::kLongestHold seconds; of several held, the
    // last is made.
    void openPendingAuthorisation(const Text& serverUrl, const Text& userId, const Text& clientId, const Text& clientSecret,
                                  const NavigationControllerRef& navigationController, const ObjectRef& delegate);
    // Opens again for the current user when this device is registered for them (type 1);
    // otherwise writes "please login first" to the system log and does nothing else.
    void openPendingAuthorization(const NavigationControllerRef& navigationController, const ObjectRef& delegate);
    // DELETE of this device at the service. The outcome goes to `delegate` when it answers it:
    // deRegisterSuccssfulResponse (also for a 404, then with ""), else
    // deRegisterFailureResponse. Without a device id for the current user no call is made and
    // the failure comes at once with a text saying so and status 0.
    void deRegister();

    // Stores the server URL under "", the client id under "zephal_clientId" and the client
    // secret in the SDK's keychain store; false when the keychain refused the secret.
    bool ProcessingOnQueryData(const std::string& serverUrl, const std::string& clientId, const std::string& clientSecret);
    // Creates the entry screen from its nib, gives it controllerContext as delegate, the type,
    // clientID and userID, and pushes it onto navController without animation.
    void pushToSDKMainViewController(std::int64_t type);

    // ---- Properties ---------------------------------------------------------------------------

    bool isFromDashBoard() const { return isFromDashBoard_; }
    void setIsFromDashBoard(bool value) { isFromDashBoard_ = value; }
    // Receives only the two de-registration callbacks; held weakly.
    ObjectRef delegate() const { return delegate_.lock(); }
    void setDelegate(const ObjectRef& delegate) { delegate_ = delegate; }
    NavigationControllerRef navController() const { return navController_; }
    void setNavController(NavigationControllerRef nav) { navController_ = std::move(nav); }
    // The delegate of the last complete open; the entry screen's delegate.
    ObjectRef controllerContext() const { return controllerContext_; }
    void setControllerContext(ObjectRef context) { controllerContext_ = std::move(context); }
    const std::string& clientID() const { return clientID_; }
    void setClientID(std::string id) { clientID_ = std::move(id); }
    const std::string& userID() const { return userID_; }
    void setUserID(std::string id) { userID_ = std::move(id); }

private:
    // Holds the opening until no step is under way; false when none is (or the held opening is
    // being made after waiting its longest).
    bool heldForStepsUnderWay(std::function<void()> open);

    bool isFromDashBoard_ = false;
    // The opening held for the steps under way, the last one asked for.
    std::function<void()> heldOpening_;
    // While the held opening is made after waiting its longest: it is not held again.
    bool holdPassed_ = false;
    std::weak_ptr<platform::foundation::Object> delegate_;
    NavigationControllerRef navController_;
    ObjectRef controllerContext_;
    std::string clientID_;
    std::string userID_;
};

}  // namespace zephal
