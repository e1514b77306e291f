// The session object: creation, fields and the shared services of the SDK.
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

#include <array>
#include <cstdio>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SharedState.h"
#include "platform/foundation/TextCompare.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/localauth/LAContext.h"
#include "platform/security/SecCertificate.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/KeychainEntry.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/Resources/ZephalMobileBundle.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

using platform::foundation::Value;

namespace {

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ZephalSDKSingleton>& instanceSlot() {
    static std::shared_ptr<ZephalSDKSingleton> instance;
    return instance;
}

// A new process starts without a session object.
const bool registered = [] {
    platform::foundation::SharedState::registerReset("zephal.ZephalSDKSingleton", [] {
        std::shared_ptr<ZephalSDKSingleton> dropped;
        {
            std::lock_guard lock(instanceMutex());
            dropped.swap(instanceSlot());
        }
    });
    return true;
}();

std::vector<std::string> splitAtDots(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        parts.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

int compareVersion(std::string_view receiver, std::string_view other) {
    auto mine = splitAtDots(receiver);
    auto theirs = splitAtDots(other);
    for (std::size_t i = 0; i < mine.size() || i < theirs.size(); ++i) {
        std::int64_t a = i < mine.size() ? platform::foundation::leadingInteger(mine[i]) : 0;
        std::int64_t b = i < theirs.size() ? platform::foundation::leadingInteger(theirs[i]) : 0;
        if (a != b) return a > b ? 1 : -1;
    }
    return 0;
}

// ---- Creation ---------------------------------------------------------------------------

std::shared_ptr<ZephalSDKSingleton> ZephalSDKSingleton::sharedInstance() {
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_shared<ZephalSDKSingleton>();
    return slot;
}

ZephalSDKSingleton::ZephalSDKSingleton() {
    ZephalMobileBundle::registerResources();
    keyValuesLocalizationForApi();
    isZephalSDKIntegrateInBrightfold_ = false;
    isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready_ = false;
    keychain_ = std::make_shared<platform::support::KeychainEntry>(appBunldeID());
    backgroundView_ = std::make_shared<platform::ui::View>();
    auto& app = platform::ui::Application::shared();
    auto delegate = app.delegate();
    std::shared_ptr<platform::ui::Window> window = delegate ? delegate->window() : nullptr;
    progressHud_ = std::make_shared<platform::support::ProgressOverlay>(window ? window->bounds() : platform::ui::Rect{});
    progressHud_->setLabelText("Loading...");
    progressHud_->setMode(platform::support::ProgressOverlay::Mode::Indeterminate);
    if (auto first = app.firstWindow()) first->addSubview(progressHud_);
    currentPresentController_.reset();
    isRefereshTokenExpire_ = false;
    otpID_.clear();
    deviceRegistrationSettingsAPIResponseDictionary_ = Value(platform::foundation::Dictionary{});
    publicKeyData_.clear();
    isServerVersionNotCompatible_ = false;
    isDeviceJustDeletedFromSDK_ = false;
}

ZephalSDKSingleton::~ZephalSDKSingleton() = default;

void ZephalSDKSingleton::keyValuesLocalizationForApi() {
    static const std::array<std::pair<const char*, const char*>, 20> table = {{
        {"en", "en-US"}, {"nl", "nl-NL"}, {"es", "es-ES"}, {"fr", "fr-FR"},      {"de", "de-DE"},
        {"ar", "ar-AE"}, {"zh-Hans", "zh-CN"}, {"el", "el-GR"}, {"hi", "hi-IN"}, {"id", "id-ID"},
        {"ja", "ja-JP"}, {"lv", "lv-LV"}, {"nb", "nb-NO"}, {"pt", "pt-Pt"},      {"ro", "ro-RO"},
        {"ru", "ru-RU"}, {"sr", "sr-CR"}, {"th", "th-TH"}, {"tr", "tr-TR"},      {"vi", "vi-VN"},
    }};
    std::map<std::string, std::string> values;
    for (const auto& [code, tag] : table) values.emplace(code, tag);
    std::lock_guard lock(stateMutex_);
    languageDictValues_ = std::move(values);
}

// ---- Resource bundle and texts --------------------------------------------------------------

std::shared_ptr<platform::ui::Bundle> ZephalSDKSingleton::loadBundleResource() const {
    ZephalMobileBundle::registerResources();
    auto main = platform::ui::Bundle::main();
    std::shared_ptr<platform::ui::Bundle> container = main;
    if (isZephalSDKIntegrateInBrightfold()) {
        auto path = main->pathForResource(ZEPHAL_BRIGHTFOLD_RESOURCE_BUNDLE_NAME, "bundle");
        container = path ? platform::ui::Bundle::withPath(*path) : nullptr;
        if (!container) return nullptr;
    }
    auto path = container->pathForResource(ZEPHAL_RESOURCE_BUNDLE_NAME, "bundle");
    return path ? platform::ui::Bundle::withPath(*path) : nullptr;
}

std::string ZephalSDKSingleton::getStringValueFromLanguageKey(const std::string& key) const {
    auto bundle = loadBundleResource();
    if (!bundle) return key;
    return bundle->localizedString(key, "");
}

std::string ZephalSDKSingleton::getActivityKeyFromStatus(const std::string& key) const {
    return platform::ui::Text::capitalized(getStringValueFromLanguageKey(key));
}

std::string ZephalSDKSingleton::getAbsolutePath(const std::string& imageName) const {
    std::string folder = isZephalSDKIntegrateInBrightfold()
                             ? std::string(ZEPHAL_BRIGHTFOLD_RESOURCE_BUNDLE_NAME) + ".bundle/" + ZEPHAL_RESOURCE_BUNDLE_NAME + ".bundle"
                             : std::string(ZEPHAL_RESOURCE_BUNDLE_NAME) + ".bundle";
    std::string path = folder + "/" + imageName;
    platform::support::SystemLog::shared().write("Image Path" + path);
    return path;
}

// ---- Versions -------------------------------------------------------------------------------

bool ZephalSDKSingleton::isServerVersionSupportThisFeatureForKLNX(const std::string& minimumVersion) const {
    Value stored = ZephalDefaults::getDataFromDefaults(ZEPHAL_SERVER_VERSION);
    if (!stored.isString()) return true;
    return compareVersion(minimumVersion, stored.string()) != 1;
}

// ---- Conversions ----------------------------------------------------------------------------

std::string ZephalSDKSingleton::encodeString(std::string_view text) { return platform::foundation::Base64::encode(text); }

std::optional<std::string> ZephalSDKSingleton::decodeString(const std::optional<std::string>& base64) {
    if (!base64) return std::nullopt;
    auto bytes = platform::foundation::Base64::decode(*base64);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!platform::ui::Text::isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> ZephalSDKSingleton::convertStringFromDict(const Value& dictionary) {
    if (dictionary.isAbsent()) return std::nullopt;
    return platform::foundation::JSONSerialization::stringWithJSONObject(dictionary, false);
}

std::optional<std::string> ZephalSDKSingleton::convertStringFromDictionary(const Value& dictionary) {
    return convertStringFromDict(dictionary);
}

std::optional<Value> ZephalSDKSingleton::convertDictionaryFromString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::foundation::JSONSerialization::JSONObjectWithData(*text, false);
}

platform::ui::Color ZephalSDKSingleton::colorFromHexString(const std::optional<std::string>& text) {
    if (!text || text->empty()) return platform::ui::Color::black();
    // The first character (the "#") is skipped whatever it is.
    std::uint64_t number = 0;
    for (std::size_t i = 1; i < text->size(); ++i) {
        char c = (*text)[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        number = ((number << 4) | static_cast<std::uint64_t>(digit)) & 0xFFFFFFFFull;
    }
    number &= 0xFFFFFF;
    return platform::ui::Color::rgba(((number >> 16) & 0xFF) / 255.0, ((number >> 8) & 0xFF) / 255.0, (number & 0xFF) / 255.0, 1.0);
}

std::optional<platform::foundation::Date> ZephalSDKSingleton::convertStringToDate(const std::string& text) {
    platform::foundation::DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "UTC");
    return formatter.dateFromString(text);
}

std::optional<std::string> ZephalSDKSingleton::getSecureGeneratedNumber() {
    std::array<std::uint8_t, 16> bytes{};
    if (platform::security::SecRandomCopyBytes(bytes.size(), bytes.data()) != 0) {
        platform::support::SystemLog::shared().write("SecRandomCopyBytes failed for some reason");
        return std::nullopt;
    }
    std::string hex;
    hex.reserve(32);
    char two[3];
    for (auto b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    platform::support::SystemLog::shared().write("uuidStringReplacement is " + hex);
    return hex;
}

// ---- Local authentication and app state -----------------------------------------------------

bool ZephalSDKSingleton::canAuthenticateByTouchIdAndPasscode() {
    platform::localauth::LAContext context;
    return context.canEvaluatePolicy(platform::localauth::LAPolicy::DeviceOwnerAuthentication);
}

bool ZephalSDKSingleton::canAuthenticateByTouchId() {
    platform::localauth::LAContext context;
    return context.canEvaluatePolicy(platform::localauth::LAPolicy::DeviceOwnerAuthenticationWithBiometrics);
}

std::string ZephalSDKSingleton::appBunldeID() { return platform::ui::Bundle::main()->bundleIdentifier(); }

bool ZephalSDKSingleton::isAppRunFirstTime() {
    std::lock_guard lock(stateMutex_);
    if (!appRunFirstTime_) {
        auto& defaults = platform::foundation::UserDefaults::standard();
        if (!defaults.boolForKey(ZEPHAL_HAS_LAUNCHED_ONCE)) {
            defaults.setBool(true, ZEPHAL_HAS_LAUNCHED_ONCE);
            defaults.synchronize();
            appRunFirstTime_ = true;
        } else {
            appRunFirstTime_ = false;
        }
    }
    return *appRunFirstTime_;
}

bool ZephalSDKSingleton::isUserLogin() const {
    return ZephalDefaults::getDataFromDefaults(ZEPHAL_REMEMBERME).boolValue();
}

bool ZephalSDKSingleton::isAppAlreadyRunAfterUpdating() const {
    return platform::foundation::UserDefaults::standard().boolForKey(ZEPHAL_IS_APP_ALREADY_RUN_AFTER_UPDATING);
}

void ZephalSDKSingleton::setBoolValueAfterUpdating() {
    auto& defaults = platform::foundation::UserDefaults::standard();
    defaults.setBool(true, ZEPHAL_IS_APP_ALREADY_RUN_AFTER_UPDATING);
    defaults.synchronize();
}

bool ZephalSDKSingleton::isBothStringMatch(const Value& string, const Value& stringWithMatch) {
    if (!string.isString() || !stringWithMatch.isString()) return false;
    return platform::foundation::TextCompare::equalsIgnoringCase(string.string(), stringWithMatch.string());
}

void ZephalSDKSingleton::logUserForCrashReporting() const {
    auto& reporter = platform::support::CrashReporter::shared();
    reporter.setUserEmail(ZephalDefaults::getDataFromDefaults(ZEPHAL_EMAILADDRESS).stringValue());
    reporter.setUserName(std::string("User"));
    reporter.setUserIdentifier(ZephalDefaults::getDataFromDefaults(ZEPHAL_SERVERURL).stringValue());
}

std::string ZephalSDKSingleton::sdkClientId() {
    return platform::foundation::Settings::shared().getString(ZEPHAL_SETTING_CLIENT_ID, ZEPHAL_DEFAULT_SDK_CLIENT_ID);
}

std::optional<std::string> ZephalSDKSingleton::sdkClientSecret() {
    auto secret = platform::foundation::Settings::shared().get(ZEPHAL_SETTING_CLIENT_SECRET).stringValue();
    if (!secret || secret->empty()) return std::nullopt;
    return secret;
}

// ---- Properties -----------------------------------------------------------------------------

#define ZEPHAL_LOCKED_GET(type, name, member) \
    type ZephalSDKSingleton::name() const {   \
        std::lock_guard lock(stateMutex_);    \
        return member;                        \
    }
#define ZEPHAL_LOCKED_SET(type, name, member)  \
    void ZephalSDKSingleton::name(type v) {    \
        std::lock_guard lock(stateMutex_);     \
        member = std::move(v);                 \
    }

ZEPHAL_LOCKED_GET(std::optional<std::string>, access_Token, access_Token_)
ZEPHAL_LOCKED_SET(std::optional<std::string>, setAccess_Token, access_Token_)
ZEPHAL_LOCKED_GET(double, reducedPercentageOfTime, reducedPercentageOfTime_)
ZEPHAL_LOCKED_GET(std::optional<std::string>, token_Type, token_Type_)
ZEPHAL_LOCKED_GET(std::optional<std::string>, refresh_token, refresh_token_)
ZEPHAL_LOCKED_GET(std::optional<std::string>, expireDateString, expireDateString_)
ZEPHAL_LOCKED_GET(bool, firstAccessToken, firstAccessToken_)
ZEPHAL_LOCKED_SET(bool, setFirstAccessToken, firstAccessToken_)
ZEPHAL_LOCKED_GET(bool, isFromDashBoard, isFromDashBoard_)
ZEPHAL_LOCKED_SET(bool, setIsFromDashBoard, isFromDashBoard_)
ZEPHAL_LOCKED_GET(bool, isRefereshTokenExpire, isRefereshTokenExpire_)
ZEPHAL_LOCKED_SET(bool, setIsRefereshTokenExpire, isRefereshTokenExpire_)
ZEPHAL_LOCKED_GET(bool, isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready,
                  isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready_)
ZEPHAL_LOCKED_SET(bool, setIsCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready,
                  isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready_)
ZEPHAL_LOCKED_GET(bool, isZephalSDKIntegrateInBrightfold, isZephalSDKIntegrateInBrightfold_)
ZEPHAL_LOCKED_SET(bool, setIsZephalSDKIntegrateInBrightfold, isZephalSDKIntegrateInBrightfold_)
ZEPHAL_LOCKED_GET(bool, isServerVersionNotCompatible, isServerVersionNotCompatible_)
ZEPHAL_LOCKED_SET(bool, setIsServerVersionNotCompatible, isServerVersionNotCompatible_)
ZEPHAL_LOCKED_GET(bool, isDeviceJustDeletedFromSDK, isDeviceJustDeletedFromSDK_)
ZEPHAL_LOCKED_SET(bool, setIsDeviceJustDeletedFromSDK, isDeviceJustDeletedFromSDK_)
ZEPHAL_LOCKED_GET(std::optional<std::string>, localeLanguage, localeLanguage_)
ZEPHAL_LOCKED_SET(std::optional<std::string>, setLocaleLanguage, localeLanguage_)
ZEPHAL_LOCKED_GET(Value, deviceRegistrationSettingsAPIResponseDictionary, deviceRegistrationSettingsAPIResponseDictionary_)
ZEPHAL_LOCKED_SET(Value, setDeviceRegistrationSettingsAPIResponseDictionary, deviceRegistrationSettingsAPIResponseDictionary_)
ZEPHAL_LOCKED_GET(Value, aboutResponseObject, aboutResponseObject_)
ZEPHAL_LOCKED_SET(Value, setAboutResponseObject, aboutResponseObject_)
ZEPHAL_LOCKED_GET(std::int64_t, pushNotificationType, pushNotificationType_)
ZEPHAL_LOCKED_SET(std::int64_t, setPushNotificationType, pushNotificationType_)
ZEPHAL_LOCKED_GET(std::shared_ptr<CustomAlertCardView>, customAlertview, customAlertview_)
ZEPHAL_LOCKED_GET(std::shared_ptr<CustomAlertCardView>, customAlertviewTQW, customAlertviewTQW_)
ZEPHAL_LOCKED_GET(ZephalSDKSingleton::ViewControllerRef, currentPresentController, currentPresentController_)
ZEPHAL_LOCKED_SET(ZephalSDKSingleton::ViewControllerRef, setCurrentPresentController, currentPresentController_)
ZEPHAL_LOCKED_GET(platform::foundation::Bytes, publicKeyData, publicKeyData_)
ZEPHAL_LOCKED_SET(platform::foundation::Bytes, setPublicKeyData, publicKeyData_)
ZEPHAL_LOCKED_GET(std::optional<std::string>, userMobileNumber, userMobileNumber_)
ZEPHAL_LOCKED_SET(std::optional<std::string>, setUserMobileNumber, userMobileNumber_)
ZEPHAL_LOCKED_GET(std::string, otpID, otpID_)
ZEPHAL_LOCKED_SET(std::string, setOtpID, otpID_)
std::map<std::string, std::string> ZephalSDKSingleton::languageDictValues() const {
    std::lock_guard lock(stateMutex_);
    return languageDictValues_;
}
void ZephalSDKSingleton::setLanguageDictValues(std::map<std::string, std::string> v) {
    std::lock_guard lock(stateMutex_);
    languageDictValues_ = std::move(v);
}
ZEPHAL_LOCKED_GET(std::shared_ptr<UserprofileModel>, userprofileModelObject, userprofileModelObject_)
ZEPHAL_LOCKED_SET(std::shared_ptr<UserprofileModel>, setUserprofileModelObject, userprofileModelObject_)

#undef ZEPHAL_LOCKED_GET
#undef ZEPHAL_LOCKED_SET

}  // namespace zephal
