#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKScreen.h"
#include "ZephalMobileSDK/Requests/RegisteredDevicesModel.h"

namespace zephal {

// The base of the SDK's screens: an activity line (level "Debug") for each life-cycle event, a
// dimming view, and the SDK's shared helpers, among them the screens' access to the standard
// user defaults. Main thread only, like every screen.
class ZephalBaseViewController : public platform::ui::ViewController, public ZephalSDKScreen {
public:
    using Value = platform::foundation::Value;
    using Date = platform::foundation::Date;

    ZephalBaseViewController() = default;
    ZephalBaseViewController(std::string nibName, std::shared_ptr<platform::ui::Bundle> bundle)
        : ViewController(std::move(nibName), std::move(bundle)) {}

    std::string className() const override { return "ZephalBaseViewController"; }

    // The SDK's entry screen answers true (the return-target search looks for it).
    bool isZephalSDKMainViewController() const override { return false; }

    // ---- User defaults -------------------------------------------------------------------

    // The object stored under the key in the standard user defaults, or absent
    // (ZephalDefaults, which the lower layers use directly).
    static Value getDataFromDefaults(const std::string& key);
    // Stores the value under the key (an absent value removes it) and writes the defaults.
    static void saveDataToDefaults(const Value& value, const std::string& key);

    // ---- Screen helpers --------------------------------------------------------------------

    // True unless the reachability monitor reports the internet connection as not reachable;
    // asked afresh each time.
    static bool networkConnection();
    // The back button of the SDK's navigation bars: the bundle image "back_icon_arrow.png" as a
    // template, title colour and tint branding level 2, clear background, the insets of the
    // system version, and constraints (and frame) of 60 x 40 points. The caller wires it.
    static std::shared_ptr<platform::ui::Button> customButtonView();
    // One "*" for every character but the last `lastDigits`, which stay. Characters are
    // user-perceived characters. A text shorter than `lastDigits` is masked whole; one of
    // exactly that length comes back unchanged.
    static std::string getHiddenStringWithStaric(const std::string& text, long lastDigits);
    // Of the part before the first "@" the first two characters stay and every further one
    // becomes "*"; then "@" and the part after the last "@". A text without "@" is masked
    // whole (every character a "*").
    static std::string getHiddenStringWithStaricForEmailAddress(const std::string& text);
    // The texts joined with " ", and a text split at every " ".
    static std::string convertArrayToString(const std::vector<std::string>& texts);
    static std::vector<std::string> convertStringToArray(const std::string& text);
    // Shows a legacy alert view with the texts, one other button and the tag; the delegate is
    // a do-nothing one when none is given.
    static void showAlertWithDelegate(const std::shared_ptr<platform::ui::AlertViewDelegate>& delegate,
                                      const std::optional<std::string>& title, const std::optional<std::string>& message,
                                      const std::optional<std::string>& cancelButtonTitle,
                                      const std::optional<std::string>& otherButtonTitle, long tag);
    // Does nothing.
    static void selectedLocaleLanguage() {}
    // The text drawn at (10, 20) in the system font of size 12 into an 80 x 50 point image.
    static std::shared_ptr<platform::ui::Image> convertStringToImage(const std::string& text);
    // The image's PNG bytes in Base64 (standard alphabet, padded, one line); "" for no image.
    static std::string imageToBase64(const std::shared_ptr<platform::ui::Image>& image);
    // An image of the Base64 bytes (characters outside the alphabet ignored); null when they
    // are no image.
    static std::shared_ptr<platform::ui::Image> decodeBase64ToImage(const std::string& base64);
    // Removes the view's image subviews and renders each label subview into an image of the
    // label's size (device scale, the label's opacity); the image of the last label, or null.
    static std::shared_ptr<platform::ui::Image> imageWithView(const std::shared_ptr<platform::ui::View>& view);

    // The registered-devices reply as device records, in reply order; a reply that is not a
    // list gives an empty list, and elements that are not objects are skipped.
    static std::vector<std::shared_ptr<RegisteredDevicesModel>> getRegisteredDevicesModel(const Value& reply);

    // ---- Screen methods --------------------------------------------------------------------

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Whether the whole text matches "^.+@([A-Za-z0-9-]+\.)+[A-Za-z]{2}[A-Za-z]*$".
    bool isValidEmail(const std::string& text) const;
    // Lays the dimming view over the given view (its bounds, alpha 0.6, dark grey).
    void addBackgroundView(const std::shared_ptr<platform::ui::View>& view);
    void removeBackgroundView();
    // "yyyy-MM-dd HH:mm:ss" read in the device's time zone; absent when the text does not match.
    std::optional<Date> convertDateFromString(const std::string& text) const;
    // "yyyy-MM-dd HH:mm:ss" written in UTC.
    std::string convertStringFromDate(Date date) const;
    // Whether the device can authenticate its owner by biometrics alone.
    bool isDeviceSupportTouchId() const;

    std::shared_ptr<platform::ui::View> backgroundView() const { return backgroundView_; }

private:
    std::shared_ptr<platform::ui::View> backgroundView_;
};

}  // namespace zephal
