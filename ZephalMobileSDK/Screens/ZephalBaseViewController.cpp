/*
 * Gives the SDK's screens their shared helpers: user defaults, reachability, a branded back
 * button, masked text, space-joined word lists, alerts, image and Base64 conversions, and parsing
 * of the registered-devices reply. It also decides whether a screen may still show anything,
 * judged by the opening a result belongs to. The screen-level state ties these together: showCard
 * records cardOpening_ for answersCard to check later, and showSystemAlert and presentOwn record
 * what they put up in systemAlerts_ and presented_. viewWillDisappear then takes all of it down
 * through takeDownOwnAlerts and reports each card left open through alertLeftUnanswered.
 */
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/support/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Locale.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Text.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/KeyValuePairExistance.h"
#include "ZephalMobileSDK/CommonFiles/ZephalActivityLogs.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

using namespace platform::ui;

namespace {

// One pattern serves both date conversions below, so text read by one has the shape written by the
// other.
constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm:ss";

// The delegate of alerts shown without one: it answers nothing.
std::shared_ptr<AlertViewDelegate> silentAlertDelegate() {
    // A function-local static, created on first use and then shared by every alert shown without a
    // delegate of its own.
    static const auto delegate = std::make_shared<AlertViewDelegate>();
    return delegate;
}

std::string stars(std::size_t count) { return std::string(count, '*'); }

}  // namespace

// ---- User defaults ------------------------------------------------------------------------

platform::foundation::Value ZephalBaseViewController::getDataFromDefaults(const std::string& key) {
    return ZephalDefaults::getDataFromDefaults(key);
}

void ZephalBaseViewController::saveDataToDefaults(const Value& value, const std::string& key) {
    ZephalDefaults::saveDataToDefaults(value, key);
}

// ---- Screen helpers ------------------------------------------------------------------------

bool ZephalBaseViewController::networkConnection() {
    // Any status other than NotReachable counts as connected.
    return platform::support::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() !=
           platform::support::NetworkStatus::NotReachable;
}

std::shared_ptr<Button> ZephalBaseViewController::customButtonView() {
    auto session = ZephalSDKSingleton::sharedInstance();
    auto button = Button::withType(Button::Type::Custom);
    // When the arrow image cannot be loaded, the button has no image. Template rendering lets the
    // level-2 tint below colour the arrow.
    auto arrow = Image::named(session->getAbsolutePath(ZEPHAL_IMAGE_BACK_ARROW));
    button->setImage(arrow ? arrow->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate) : nullptr,
                     ControlStateNormal);
    const Color level2 = ZephalBrandingLevels::getLevelColor(2);
    button->setTitleColor(level2, ControlStateNormal);
    button->setTintColor(level2);
    button->setBackgroundColor(Color::clear());
    button->sizeToFit();
    // The same insets go to both the title and the image.
    const EdgeInsets insets = session->getNavigationBackButtonEdgeConstraintAccordingToOS();
    button->setTitleEdgeInsets(insets);
    button->setImageEdgeInsets(insets);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->addConstraint(LayoutConstraint::constant(button, LayoutConstraint::Attribute::Width, 60));
    button->addConstraint(LayoutConstraint::constant(button, LayoutConstraint::Attribute::Height, 40));
    // There is no constraint solver: the frame takes the size the constraints ask for.
    button->setFrame(Rect(button->frame().origin, Size{60, 40}));
    return button;
}

// Counts graphemes rather than bytes, so a multi-byte character becomes one star. A negative
// lastDigits keeps nothing. For example, "12345678" with 4 gives "****5678". A text exactly
// lastDigits long shows in full with no stars.
std::string ZephalBaseViewController::getHiddenStringWithStaric(const std::string& text, long lastDigits) {
    const auto characters = Text::graphemes(text);
    const std::size_t count = characters.size();
    const std::size_t kept = lastDigits < 0 ? 0 : static_cast<std::size_t>(lastDigits);
    // Too short to keep its last characters and still hide something: nothing of it shows.
    if (count < kept) return stars(count);
    std::string out = stars(count - kept);
    for (std::size_t i = count - kept; i < count; ++i) out += characters[i];
    return out;
}

std::string ZephalBaseViewController::getHiddenStringWithStaricForEmailAddress(const std::string& text) {
    const auto first = text.find('@');
    if (first == std::string::npos) return stars(Text::graphemeCount(text));
    const auto name = Text::graphemes(std::string_view(text).substr(0, first));
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) out += i < 2 ? name[i] : "*";
    return out + "@" + text.substr(text.rfind('@') + 1);
}

std::string ZephalBaseViewController::convertArrayToString(const std::vector<std::string>& texts) {
    std::string out;
    // Joins the texts with single spaces and adds no separator at either end; an empty vector
    // gives "".
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? " " : "") + texts[i];
    return out;
}

// Splits at every single space, the counterpart of convertArrayToString. Adjacent spaces give
// empty parts: "a  b" gives {"a", "", "b"}. An empty text gives one empty part.
std::vector<std::string> ZephalBaseViewController::convertStringToArray(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto blank = text.find(' ', start);
        parts.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) return parts;
        start = blank + 1;
    }
}

void ZephalBaseViewController::showAlertWithDelegate(const std::shared_ptr<AlertViewDelegate>& delegate,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<std::string>& message,
                                                     const std::optional<std::string>& cancelButtonTitle,
                                                     const std::optional<std::string>& otherButtonTitle, long tag) {
    // At most one button besides cancel, and only when a title is given for it.
    std::vector<std::string> others;
    if (otherButtonTitle) others.push_back(*otherButtonTitle);
    auto alert = std::make_shared<AlertView>(title, message, delegate ? delegate : silentAlertDelegate(), cancelButtonTitle,
                                             std::move(others));
    alert->setTag(tag);
    alert->show();
}

std::shared_ptr<Image> ZephalBaseViewController::convertStringToImage(const std::string& text) {
    return Image::drawn(Size{80, 50}, 1.0, text);
}

std::string ZephalBaseViewController::imageToBase64(const std::shared_ptr<Image>& image) {
    // A null image gives an empty string, and undecodable Base64 gives nullptr.
    if (!image) return "";
    return platform::foundation::Base64::encode(image->pngData());
}

std::shared_ptr<Image> ZephalBaseViewController::decodeBase64ToImage(const std::string& base64) {
    auto bytes = platform::foundation::Base64::decode(base64);
    if (!bytes) return nullptr;
    return Image::withData(*bytes);
}

// Removes every image-view subview from the view as it goes. It returns the text of the last
// label, drawn at its bounds size and the screen scale, or nullptr when the view has no label.
std::shared_ptr<Image> ZephalBaseViewController::imageWithView(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    std::shared_ptr<Image> last;
    const auto subviews = view->subviews();  // a copy: image views leave the view
    for (const auto& subview : subviews) {
        if (std::dynamic_pointer_cast<ImageView>(subview)) {
            subview->removeFromSuperview();
        } else if (auto label = std::dynamic_pointer_cast<Label>(subview)) {
            last = Image::drawn(label->bounds().size, platform::device::DeviceProfile::current().screenScale(),
                                label->text());
        }
    }
    return last;
}

// A reply that is not an array gives no devices, and elements that are not dictionaries are
// skipped. A missing id or name is left unset, and secure_element and biometric are true only when
// present and true.
std::vector<std::shared_ptr<RegisteredDevicesModel>> ZephalBaseViewController::getRegisteredDevicesModel(const Value& reply) {
    std::vector<std::shared_ptr<RegisteredDevicesModel>> devices;
    if (!reply.isArray()) return devices;
    for (const auto& element : reply.array()) {
        if (!element.isDictionary()) continue;
        auto device = std::make_shared<RegisteredDevicesModel>();
        if (isKeyValuePairExist(element, "device_id")) device->setDeviceId(element.get("device_id").stringValue());
        if (isKeyValuePairExist(element, "device_name")) device->setDeviceName(element.get("device_name").stringValue());
        device->setSecureElement(isKeyValuePairExist(element, "secure_element") && element.get("secure_element").boolValue());
        device->setTouchId(isKeyValuePairExist(element, "biometric") && element.get("biometric").boolValue());
        devices.push_back(device);
    }
    return devices;
}

// ---- Screen methods ------------------------------------------------------------------------

void ZephalBaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Made at load so addBackgroundView has an overlay to reuse.
    backgroundView_ = std::make_shared<View>();
    ZephalActivityLogs::loggingLifeCycleViewDidLoad(this, Value(ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG));
}

void ZephalBaseViewController::viewWillAppear(bool) {
    ViewController::viewWillAppear(true);
    ZephalActivityLogs::loggingLifeCycleViewWillAppear(this, Value(ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG));
}

void ZephalBaseViewController::viewDidAppear(bool) {
    ViewController::viewDidAppear(true);
    ZephalActivityLogs::loggingLifeCycleViewDidAppear(this, Value(ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG));
}

void ZephalBaseViewController::viewWillDisappear(bool) {
    ViewController::viewWillDisappear(true);
    ZephalActivityLogs::loggingLifeCycleViewDidDisappear(this, Value(ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG));
    // An alert belongs to its screen: it goes when the screen goes out of view, for whatever
    // reason (a push that opens the SDK again covers it with the new opening's entry screen, a
    // return to the host, a new root).
    takeDownOwnAlerts();
    // takenDownFor_ lets coveredByNewerOpening run once per opening, however many times the
    // covered screen goes out of view.
    if (isCovered() && takenDownFor_ != ZephalOpenings::current()) {
        takenDownFor_ = ZephalOpenings::current();
        coveredByNewerOpening();
    }
}

// ---- Openings: what the screen may show ------------------------------------------------------

bool ZephalBaseViewController::mayShow(ZephalOpenings::Count decided) const {
    // Any opening since decided, or a covered screen, rules showing out. Otherwise the screen must
    // be on top of its navigation stack, or, when not in one, the controller its presenter
    // currently presents. A screen that is neither may show nothing.
    if (ZephalOpenings::since(decided) || isCovered()) return false;
    if (auto nav = navigationController()) return nav->topViewController().get() == this;
    // A presented screen (the QR scanner) is on top while it is presented, unless it presents
    // something of its own.
    auto presenting = presentingViewController();
    return presenting && presenting->presentedViewController().get() == this;
}

void ZephalBaseViewController::showProgress() const {
    // While the screen is covered, the shared overlay is left as it is, in both directions.
    if (!isCovered()) ZephalSDKSingleton::sharedInstance()->showProgressHud();
}

void ZephalBaseViewController::hideProgress() const {
    if (!isCovered()) ZephalSDKSingleton::sharedInstance()->hideProgessHud();
}

void ZephalBaseViewController::showCard(const Value& message, std::int64_t tag, ZephalOpenings::Count decided,
                                        std::int64_t customizedTag) {
    // A card that may not be shown is reported through alertLeftUnanswered with its tag, as if it
    // had been shown and left unanswered.
    if (!mayShow(decided)) {
        alertLeftUnanswered(static_cast<long>(tag));
        return;
    }
    auto me = shared_from_this();
    auto session = ZephalSDKSingleton::sharedInstance();
    // Any earlier card of this screen goes first, so the screen shows at most one card from here.
    session->removeCustomAlertviewsOf(me);
    cardOpening_ = opening_;
    session->showAlertCustomview(message, tag, view(), me, customizedTag);
}

void ZephalBaseViewController::removeOwnCards() { ZephalSDKSingleton::sharedInstance()->removeCustomAlertviewsOf(shared_from_this()); }

// Removes this screen's cards in any case. The tap counts only when the opening the card was shown
// under may still show; otherwise the tag goes to alertLeftUnanswered and false is returned.
bool ZephalBaseViewController::answersCard(long tag) {
    removeOwnCards();
    if (mayShow(cardOpening_)) return true;
    alertLeftUnanswered(tag);
    return false;
}

bool ZephalBaseViewController::showSystemAlert(const std::shared_ptr<AlertView>& alert, ZephalOpenings::Count decided) {
    if (!alert || !mayShow(decided)) return false;
    // Drops entries for alerts already gone, so the list holds only alerts that may still be up.
    std::erase_if(systemAlerts_, [](const std::weak_ptr<AlertView>& a) { return a.expired(); });
    systemAlerts_.push_back(alert);
    alert->show();
    return true;
}

bool ZephalBaseViewController::presentOwn(const std::shared_ptr<ViewController>& controller, bool animated,
                                          std::function<void()> completion) {
    if (!controller || !mayShow()) return false;
    // Remembered weakly so takeDownOwnAlerts can dismiss it without keeping it alive.
    presented_ = controller;
    presentViewController(controller, animated, std::move(completion));
    return true;
}

void ZephalBaseViewController::takeDownOwnAlerts() {
    auto session = ZephalSDKSingleton::sharedInstance();
    auto me = shared_from_this();
    std::vector<long> unanswered;
    // The OK-button tags are read before the cards are removed, because afterwards they can no
    // longer be found.
    for (const auto& card : session->customAlertviewsOf(me))
        if (auto ok = card->buttonOkAlert()) unanswered.push_back(ok->tag());
    session->removeCustomAlertviewsOf(me);
    for (const auto& weak : std::exchange(systemAlerts_, {}))
        if (auto alert = weak.lock(); alert && alert->isVisible()) alert->dismissWithClickedButtonIndex(-1, false);
    // Dismissed only while it is still presented by someone.
    if (auto shown = presented_.lock(); shown && shown->presentingViewController()) shown->dismissViewControllerAnimated(false);
    presented_.reset();
    // Unanswered tags are reported last, once all alerts and the presented screen are down.
    for (long tag : unanswered) alertLeftUnanswered(tag);
}

bool ZephalBaseViewController::isValidEmail(const std::string& text) const {
    return Text::matches(R"(^.+@([A-Za-z0-9-]+\.)+[A-Za-z]{2}[A-Za-z]*$)", text);
}

void ZephalBaseViewController::addBackgroundView(const std::shared_ptr<View>& view) {
    if (!view) return;
    if (!backgroundView_) backgroundView_ = std::make_shared<View>();
    // Sized to the view's bounds at the moment of the call, so it does not follow later resizing.
    // It is added above the view's existing subviews.
    backgroundView_->setFrame(Rect(Point{0, 0}, view->bounds().size));
    backgroundView_->setAlpha(0.6);
    backgroundView_->setBackgroundColor(Color::darkGray());
    view->addSubview(backgroundView_);
}

void ZephalBaseViewController::removeBackgroundView() {
    // Only detached from its view; the same object is reused by the next addBackgroundView.
    if (backgroundView_) backgroundView_->removeFromSuperview();
}

std::optional<platform::foundation::Date> ZephalBaseViewController::convertDateFromString(const std::string& text) const {
    // Reads the text as a time in Locale::timeZone(); nullopt when it does not fit the pattern.
    return platform::foundation::DateFormatter(kDateFormat, Locale::timeZone()).dateFromString(text);
}

std::string ZephalBaseViewController::convertStringFromDate(Date date) const {
    // Writes the date as a UTC time.
    return platform::foundation::DateFormatter(kDateFormat, "UTC").stringFromDate(date);
}

bool ZephalBaseViewController::isDeviceSupportTouchId() const { return ZephalSDKSingleton::canAuthenticateByTouchId(); }

}  // namespace zephal
