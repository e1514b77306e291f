#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
#include "ZephalMobileSDK/Screens/ZephalOpenings.h"

namespace platform::ui {
class AlertView;
}

namespace zephal {

// The base of the SDK's screens: an activity line (level "Debug") for each life-cycle event, a
// dimming view, and the SDK's shared helpers, among them the screens' access to the standard
// user defaults. Main thread only, like every screen.
//
// What the person sees belongs to the newest opening of the SDK (ZephalOpenings). A screen
// serves one opening at a time: the one it was made under, or the newest that went on to it
// (serveOpening). Whatever the screen decides, it decides for that opening, and a reply, timer,
// queued block or alert button that acts later notes the opening it was decided under:
//   - it may draw (an alert card, a system alert, a sheet, a toast) only while no opening came
//     since and the screen is on top (mayShow); an alert belongs to its screen and is taken down
//     when the screen goes out of view (a newer opening covering it, a return to the host);
//   - the progress overlay is the newest opening's: a screen a newer opening covers neither
//     shows nor hides it (showProgress, hideProgress);
//   - its alert cards are its own: showing or answering one takes down only this screen's
//     cards, never another screen's;
//   - what a reply means beyond the screen is still kept (the device's record, an approval's
//     outcome, the callbacks to the host): a card that is never shown, or is taken down, hands
//     its tag to alertLeftUnanswered, which keeps what its OK would have kept and moves nothing.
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

    // ---- Openings: what the screen may show -----------------------------------------------

    // The opening the screen serves.
    ZephalOpenings::Count opening() const { return opening_; }
    // An entry screen going on to this screen (or the screen that made it) hands it its opening.
    void serveOpening(ZephalOpenings::Count opening) { opening_ = opening; }
    // A newer opening than the one the screen serves exists: it owns what the person sees.
    bool isCovered() const { return ZephalOpenings::since(opening_); }
    // Whether what the screen decided while it served `decided` may reach the person now: no
    // opening came since, and the screen is on top (the top of its navigation stack, or presented
    // and presenting nothing of its own).
    bool mayShow(ZephalOpenings::Count decided) const;
    bool mayShow() const { return mayShow(opening_); }

    // The progress overlay, unless a newer opening covers the screen; for a step decided under
    // `decided`, only while no opening came since.
    void showProgress() const;
    void hideProgress() const;
    void showProgress(ZephalOpenings::Count decided) const {
        if (!ZephalOpenings::since(decided)) showProgress();
    }
    void hideProgress(ZephalOpenings::Count decided) const {
        if (!ZephalOpenings::since(decided)) hideProgress();
    }
    // The SDK's alert card with this screen as its owner and the OK's target, in place of the
    // screen's earlier cards, when mayShow(decided); otherwise no card, and alertLeftUnanswered.
    void showCard(const Value& message, std::int64_t tag, ZephalOpenings::Count decided, std::int64_t customizedTag = 0);
    void showCard(const Value& message, std::int64_t tag) { showCard(message, tag, opening_); }
    // Takes down this screen's cards (the dimming layer stays while another screen's card shows).
    void removeOwnCards();
    // Whether the card whose OK was tapped was shown for what the screen still serves; when not
    // (a newer opening came since), its card goes, alertLeftUnanswered keeps its meaning, and the
    // caller does nothing more.
    bool answersCard(long tag);
    // A system alert of this screen (taken down when the screen goes out of view), shown when
    // mayShow(decided).
    bool showSystemAlert(const std::shared_ptr<platform::ui::AlertView>& alert, ZephalOpenings::Count decided);
    // A sheet or screen this screen presents (dismissed when the screen goes out of view),
    // presented when mayShow().
    bool presentOwn(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated,
                    std::function<void()> completion = {});

protected:
    // A card of this screen that no one will answer (never shown, or taken down for a newer
    // opening): keeps what its OK would have kept beyond the screen, and moves nothing.
    virtual void alertLeftUnanswered(long tag) {}
    // A newer opening has covered the screen (once for each such opening); its cards, alerts
    // and sheets are down already.
    virtual void coveredByNewerOpening() {}

private:
    // Takes down the screen's cards (alertLeftUnanswered keeps their meaning), system alerts and
    // presented sheets.
    void takeDownOwnAlerts();

    std::shared_ptr<platform::ui::View> backgroundView_;
    ZephalOpenings::Count opening_ = ZephalOpenings::current();
    // The opening the screen's card was shown under.
    ZephalOpenings::Count cardOpening_ = 0;
    // The newest opening when the screen was last found covered.
    ZephalOpenings::Count takenDownFor_ = 0;
    std::vector<std::weak_ptr<platform::ui::AlertView>> systemAlerts_;
    std::weak_ptr<platform::ui::ViewController> presented_;
};

}  // namespace zephal
