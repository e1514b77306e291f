// The session object: creation, fields and the shared services of the SDK.
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

#include <array>
#include <cstdio>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/Settings.h"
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

// One mutex guards only the creation and release of the shared object, not its fields; those have
// their own stateMutex_.
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}
// Holds the single shared object; empty before the first sharedInstance() call and again after
// releaseSharedInstance().
std::shared_ptr<ZephalSDKSingleton>& instanceSlot() {
    static std::shared_ptr<ZephalSDKSingleton> instance;
    return instance;
}

// Splits at every dot and keeps empty parts: "1.2" gives "1" and "2", "1..2" gives "1", "" and
// "2", and an empty text gives one empty part.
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

// Returns 1, -1 or 0 as receiver is above, below or equal to other, comparing part by part as
// 64-bit integers from leadingInteger. A part one side lacks counts as 0, so "1.2" and "1.2.0" are
// equal, while "1.3" against "1.2.9" stops at the second part (3 > 2) and gives 1.
int compareVersion(std::string_view receiver, std::string_view other) {
    auto mine = splitAtDots(receiver);
    auto theirs = splitAtDots(other);
    // Runs to the longer of the two part lists, so trailing parts still decide the result.
    for (std::size_t i = 0; i < mine.size() || i < theirs.size(); ++i) {
        std::int64_t a = i < mine.size() ? platform::foundation::leadingInteger(mine[i]) : 0;
        std::int64_t b = i < theirs.size() ? platform::foundation::leadingInteger(theirs[i]) : 0;
        if (a != b) return a > b ? 1 : -1;
    }
    return 0;
}

// ---- Creation ---------------------------------------------------------------------------

std::shared_ptr<ZephalSDKSingleton> ZephalSDKSingleton::sharedInstance() {
    // Creation happens under the lock, so two threads asking at once get the same object.
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_shared<ZephalSDKSingleton>();
    return slot;
}

// Swaps the object out under the lock but lets it go only when released leaves scope, after the
// lock is dropped. If this was the last owner, the destructor then runs outside instanceMutex(),
// so it cannot deadlock on sharedInstance(). Callers still holding a pointer keep the old object
// alive.
void ZephalSDKSingleton::releaseSharedInstance() {
    std::shared_ptr<ZephalSDKSingleton> released;
    {
        std::lock_guard lock(instanceMutex());
        released.swap(instanceSlot());
    }
}

// Registers the resources and fills the language table first, so texts and the language lookup
// work as soon as the object exists.
ZephalSDKSingleton::ZephalSDKSingleton() {
    ZephalMobileBundle::registerResources();
    keyValuesLocalizationForApi();
    isZephalSDKIntegrateInBrightfold_ = false;
    isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready_ = false;
    // The keychain entry is keyed by the host's bundle identifier as it stands at creation.
    keychain_ = std::make_shared<platform::support::KeychainEntry>(appBunldeID());
    backgroundView_ = std::make_shared<platform::ui::View>();
    auto& app = platform::ui::Application::shared();
    auto delegate = app.delegate();
    // Without an application delegate or window the overlay gets an empty rectangle instead of the
    // window's bounds.
    std::shared_ptr<platform::ui::Window> window = delegate ? delegate->window() : nullptr;
    progressHud_ = std::make_shared<platform::support::ProgressOverlay>(window ? window->bounds() : platform::ui::Rect{});
    progressHud_->setLabelText("Loading...");
    progressHud_->setMode(platform::support::ProgressOverlay::Mode::Indeterminate);
    // The overlay is attached only when a first window exists; otherwise it is created but not in
    // any view tree.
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

// Maps a localization code to the language tag sent to the API, e.g. "zh-Hans" to "zh-CN". The
// table has twenty pairs; emplace keeps the first entry should a code repeat.
void ZephalSDKSingleton::keyValuesLocalizationForApi() {
    static const std::array<std::pair<const char*, const char*>, 20> table = {{
        {"en", "en-US"}, {"nl", "nl-NL"}, {"es", "es-ES"}, {"fr", "fr-FR"},      {"de", "de-DE"},
        {"ar", "ar-AE"}, {"zh-Hans", "zh-CN"}, {"el", "el-GR"}, {"hi", "hi-IN"}, {"id", "id-ID"},
        {"ja", "ja-JP"}, {"lv", "lv-LV"}, {"nb", "nb-NO"}, {"pt", "pt-Pt"},      {"ro", "ro-RO"},
        {"ru", "ru-RU"}, {"sr", "sr-CR"}, {"th", "th-TH"}, {"tr", "tr-TR"},      {"vi", "vi-VN"},
    }};
    // The map is built outside the lock and moved in under it, so stateMutex_ is held only for the
    // swap.
    std::map<std::string, std::string> values;
    for (const auto& [code, tag] : table) values.emplace(code, tag);
    std::lock_guard lock(stateMutex_);
    languageDictValues_ = std::move(values);
}

// ---- Resource bundle and texts --------------------------------------------------------------

std::shared_ptr<platform::ui::Bundle> ZephalSDKSingleton::loadBundleResource() const {
    ZephalMobileBundle::registerResources();
    // The host flag is read before resourceBundleMutex_ is taken, so this method never holds both
    // locks at once.
    const bool inHost = isZephalSDKIntegrateInBrightfold();
    std::lock_guard lock(resourceBundleMutex_);
    // One cache slot per mode: index 1 when inside the host, 0 otherwise, so switching the flag
    // does not return the other mode's bundle.
    auto& found = resourceBundles_[inHost ? 1 : 0];
    if (found) return found;
    auto main = platform::ui::Bundle::main();
    std::shared_ptr<platform::ui::Bundle> container = main;
    if (inHost) {
        auto path = main->pathForResource(ZEPHAL_BRIGHTFOLD_RESOURCE_BUNDLE_NAME, "bundle");
        container = path ? platform::ui::Bundle::withPath(*path) : nullptr;
        // A missing outer bundle returns null without filling the slot, so the next call searches
        // again.
        if (!container) return nullptr;
    }
    auto path = container->pathForResource(ZEPHAL_RESOURCE_BUNDLE_NAME, "bundle");
    // A failed lookup stores null, which the check above treats as not found, so failures are
    // retried on every call while a found bundle is reused.
    found = path ? platform::ui::Bundle::withPath(*path) : nullptr;
    return found;
}

// Without the resource bundle the key itself is returned, so callers always get some text.
std::string ZephalSDKSingleton::getStringValueFromLanguageKey(const std::string& key) const {
    auto bundle = loadBundleResource();
    if (!bundle) return key;
    return bundle->localizedString(key, "");
}

// Same lookup as getStringValueFromLanguageKey, with the result capitalized by platform::ui::Text.
std::string ZephalSDKSingleton::getActivityKeyFromStatus(const std::string& key) const {
    return platform::ui::Text::capitalized(getStringValueFromLanguageKey(key));
}

// Builds a path relative to the main bundle, one level deeper inside the host: "<host
// bundle>.bundle/<SDK bundle>.bundle/<imageName>" rather than "<SDK bundle>.bundle/<imageName>".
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
    // A server version that was never stored, or is not a string, counts as supporting every
    // feature.
    Value stored = ZephalDefaults::getDataFromDefaults(ZEPHAL_SERVER_VERSION);
    if (!stored.isString()) return true;
    // False only when minimumVersion is above the stored version: minimum "3.1" against stored
    // "3.0.5" gives 1 (1 > 0 at the second part) and so false, while stored "3.1" gives 0 and
    // true.
    return compareVersion(minimumVersion, stored.string()) != 1;
}

// ---- Conversions ----------------------------------------------------------------------------

std::string ZephalSDKSingleton::encodeString(std::string_view text) { return platform::foundation::Base64::encode(text); }

// Gives nullopt in three cases: no input, input that is not Base64, or decoded bytes that are not
// valid UTF-8.
std::optional<std::string> ZephalSDKSingleton::decodeString(const std::optional<std::string>& base64) {
    if (!base64) return std::nullopt;
    auto bytes = platform::foundation::Base64::decode(*base64);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!platform::ui::Text::isValidUtf8(text)) return std::nullopt;
    return text;
}

// An absent value yields nullopt instead of serializing.
std::optional<std::string> ZephalSDKSingleton::convertStringFromDict(const Value& dictionary) {
    if (dictionary.isAbsent()) return std::nullopt;
    return platform::foundation::JSONSerialization::stringWithJSONObject(dictionary, false);
}

std::optional<std::string> ZephalSDKSingleton::convertStringFromDictionary(const Value& dictionary) {
    return convertStringFromDict(dictionary);
}

// An absent text yields nullopt; otherwise the result is whatever JSONSerialization parses from
// it.
std::optional<Value> ZephalSDKSingleton::convertDictionaryFromString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::foundation::JSONSerialization::JSONObjectWithData(*text, false);
}

// Absent or empty input gives black.
platform::ui::Color ZephalSDKSingleton::colorFromHexString(const std::optional<std::string>& text) {
    if (!text || text->empty()) return platform::ui::Color::black();
    // The first character (the "#") is skipped whatever it is.
    std::uint64_t number = 0;
    // Reads hex digits after the first character and stops at the first non-hex one: "#FF8800"
    // gives 0xFF8800, hence red 1.0, green 136/255 and blue 0.
    for (std::size_t i = 1; i < text->size(); ++i) {
        char c = (*text)[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        // Only the last eight digits survive the 32-bit mask.
        number = ((number << 4) | static_cast<std::uint64_t>(digit)) & 0xFFFFFFFFull;
    }
    // Only the low 24 bits are used, so an eight-digit "#80FF8800" gives the same colour as
    // "#FF8800"; alpha is always 1.0.
    number &= 0xFFFFFF;
    return platform::ui::Color::rgba(((number >> 16) & 0xFF) / 255.0, ((number >> 8) & 0xFF) / 255.0, (number & 0xFF) / 255.0, 1.0);
}

std::optional<platform::foundation::Date> ZephalSDKSingleton::convertStringToDate(const std::string& text) {
    // Text must match this exact pattern and is read as UTC; anything else yields nullopt from
    // dateFromString.
    platform::foundation::DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "UTC");
    return formatter.dateFromString(text);
}

// Sixteen random bytes become 32 lowercase hex characters; a nonzero status from
// SecRandomCopyBytes gives nullopt.
std::optional<std::string> ZephalSDKSingleton::getSecureGeneratedNumber() {
    std::array<std::uint8_t, 16> bytes{};
    if (platform::security::SecRandomCopyBytes(bytes.size(), bytes.data()) != 0) {
        platform::support::SystemLog::shared().write("SecRandomCopyBytes failed for some reason");
        return std::nullopt;
    }
    std::string hex;
    hex.reserve(32);
    // Holds two hex digits and the terminator snprintf writes.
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
    // DeviceOwnerAuthentication passes with biometrics or the device passcode; the method below
    // accepts biometrics only.
    platform::localauth::LAContext context;
    return context.canEvaluatePolicy(platform::localauth::LAPolicy::DeviceOwnerAuthentication);
}

bool ZephalSDKSingleton::canAuthenticateByTouchId() {
    platform::localauth::LAContext context;
    return context.canEvaluatePolicy(platform::localauth::LAPolicy::DeviceOwnerAuthenticationWithBiometrics);
}

std::string ZephalSDKSingleton::appBunldeID() { return platform::ui::Bundle::main()->bundleIdentifier(); }

// The answer is cached on this object: on first launch the first call sets the defaults flag and
// returns true, and every later call on the same object returns that cached true. A new object
// created after releaseSharedInstance() finds the flag set and returns false.
bool ZephalSDKSingleton::isAppRunFirstTime() {
    std::lock_guard lock(stateMutex_);
    if (!appRunFirstTime_) {
        auto& defaults = platform::foundation::UserDefaults::standard();
        if (!defaults.boolForKey(ZEPHAL_HAS_LAUNCHED_ONCE)) {
            defaults.setBool(true, ZEPHAL_HAS_LAUNCHED_ONCE);
            // Synchronized at once so the flag is written to defaults before the method returns.
            defaults.synchronize();
            appRunFirstTime_ = true;
        } else {
            appRunFirstTime_ = false;
        }
    }
    return *appRunFirstTime_;
}

// Reads the stored remember-me value as a bool.
bool ZephalSDKSingleton::isUserLogin() const {
    return ZephalDefaults::getDataFromDefaults(ZEPHAL_REMEMBERME).boolValue();
}

bool ZephalSDKSingleton::isAppAlreadyRunAfterUpdating() const {
    return platform::foundation::UserDefaults::standard().boolForKey(ZEPHAL_IS_APP_ALREADY_RUN_AFTER_UPDATING);
}

// Once set, isAppAlreadyRunAfterUpdating() returns true; nothing in this file clears it.
void ZephalSDKSingleton::setBoolValueAfterUpdating() {
    auto& defaults = platform::foundation::UserDefaults::standard();
    defaults.setBool(true, ZEPHAL_IS_APP_ALREADY_RUN_AFTER_UPDATING);
    defaults.synchronize();
}

// Case is ignored; either value not being a string gives false.
bool ZephalSDKSingleton::isBothStringMatch(const Value& string, const Value& stringWithMatch) {
    if (!string.isString() || !stringWithMatch.isString()) return false;
    return platform::foundation::TextCompare::equalsIgnoringCase(string.string(), stringWithMatch.string());
}

// The user name sent is always the fixed "User", and the identifier is the stored server URL.
void ZephalSDKSingleton::logUserForCrashReporting() const {
    auto& reporter = platform::support::CrashReporter::shared();
    reporter.setUserEmail(ZephalDefaults::getDataFromDefaults(ZEPHAL_EMAILADDRESS).stringValue());
    reporter.setUserName(std::string("User"));
    reporter.setUserIdentifier(ZephalDefaults::getDataFromDefaults(ZEPHAL_SERVERURL).stringValue());
}

std::string ZephalSDKSingleton::sdkClientId() {
    // The shared settings value, or the default id when none is set.
    return platform::foundation::Settings::shared().getString(ZEPHAL_SETTING_CLIENT_ID, ZEPHAL_DEFAULT_SDK_CLIENT_ID);
}

// An empty secret is treated the same as a missing one.
std::optional<std::string> ZephalSDKSingleton::sdkClientSecret() {
    auto secret = platform::foundation::Settings::shared().get(ZEPHAL_SETTING_CLIENT_SECRET).stringValue();
    if (!secret || secret->empty()) return std::nullopt;
    return secret;
}

// ---- Properties -----------------------------------------------------------------------------

// Every field below is read and written under stateMutex_, one field at a time; operations that
// change several fields together take the lock themselves.
namespace {

// Returns a copy taken under the lock, so a caller never sees a field half written; for shared_ptr
// fields only the pointer is copied.
template <class T>
T lockedRead(std::mutex& mutex, const T& field) {
    std::lock_guard lock(mutex);
    return field;
}

// The value is moved in under the lock.
template <class T>
void lockedWrite(std::mutex& mutex, T& field, T value) {
    std::lock_guard lock(mutex);
    field = std::move(value);
}

}  // namespace

std::optional<std::string> ZephalSDKSingleton::access_Token() const { return lockedRead(stateMutex_, access_Token_); }
void ZephalSDKSingleton::setAccess_Token(std::optional<std::string> v) {
    lockedWrite(stateMutex_, access_Token_, std::move(v));
}
// reducedPercentageOfTime, token_Type, refresh_token and expireDateString have readers here but no
// setters.
double ZephalSDKSingleton::reducedPercentageOfTime() const { return lockedRead(stateMutex_, reducedPercentageOfTime_); }
std::optional<std::string> ZephalSDKSingleton::token_Type() const { return lockedRead(stateMutex_, token_Type_); }
std::optional<std::string> ZephalSDKSingleton::refresh_token() const { return lockedRead(stateMutex_, refresh_token_); }
std::optional<std::string> ZephalSDKSingleton::expireDateString() const {
    return lockedRead(stateMutex_, expireDateString_);
}
bool ZephalSDKSingleton::firstAccessToken() const { return lockedRead(stateMutex_, firstAccessToken_); }
void ZephalSDKSingleton::setFirstAccessToken(bool v) { lockedWrite(stateMutex_, firstAccessToken_, std::move(v)); }
bool ZephalSDKSingleton::isFromDashBoard() const { return lockedRead(stateMutex_, isFromDashBoard_); }
void ZephalSDKSingleton::setIsFromDashBoard(bool v) { lockedWrite(stateMutex_, isFromDashBoard_, std::move(v)); }
bool ZephalSDKSingleton::isRefereshTokenExpire() const { return lockedRead(stateMutex_, isRefereshTokenExpire_); }
void ZephalSDKSingleton::setIsRefereshTokenExpire(bool v) {
    lockedWrite(stateMutex_, isRefereshTokenExpire_, std::move(v));
}
bool ZephalSDKSingleton::isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready() const {
    return lockedRead(stateMutex_, isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready_);
}
void ZephalSDKSingleton::setIsCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready(bool v) {
    lockedWrite(stateMutex_, isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready_, std::move(v));
}
bool ZephalSDKSingleton::isZephalSDKIntegrateInBrightfold() const {
    return lockedRead(stateMutex_, isZephalSDKIntegrateInBrightfold_);
}
void ZephalSDKSingleton::setIsZephalSDKIntegrateInBrightfold(bool v) {
    lockedWrite(stateMutex_, isZephalSDKIntegrateInBrightfold_, std::move(v));
}
bool ZephalSDKSingleton::isServerVersionNotCompatible() const {
    return lockedRead(stateMutex_, isServerVersionNotCompatible_);
}
void ZephalSDKSingleton::setIsServerVersionNotCompatible(bool v) {
    lockedWrite(stateMutex_, isServerVersionNotCompatible_, std::move(v));
}
bool ZephalSDKSingleton::isDeviceJustDeletedFromSDK() const {
    return lockedRead(stateMutex_, isDeviceJustDeletedFromSDK_);
}
void ZephalSDKSingleton::setIsDeviceJustDeletedFromSDK(bool v) {
    lockedWrite(stateMutex_, isDeviceJustDeletedFromSDK_, std::move(v));
}
std::optional<std::string> ZephalSDKSingleton::localeLanguage() const {
    return lockedRead(stateMutex_, localeLanguage_);
}
void ZephalSDKSingleton::setLocaleLanguage(std::optional<std::string> v) {
    lockedWrite(stateMutex_, localeLanguage_, std::move(v));
}
Value ZephalSDKSingleton::deviceRegistrationSettingsAPIResponseDictionary() const {
    return lockedRead(stateMutex_, deviceRegistrationSettingsAPIResponseDictionary_);
}
void ZephalSDKSingleton::setDeviceRegistrationSettingsAPIResponseDictionary(Value v) {
    lockedWrite(stateMutex_, deviceRegistrationSettingsAPIResponseDictionary_, std::move(v));
}
Value ZephalSDKSingleton::aboutResponseObject() const { return lockedRead(stateMutex_, aboutResponseObject_); }
void ZephalSDKSingleton::setAboutResponseObject(Value v) {
    lockedWrite(stateMutex_, aboutResponseObject_, std::move(v));
}
std::int64_t ZephalSDKSingleton::pushNotificationType() const { return lockedRead(stateMutex_, pushNotificationType_); }
void ZephalSDKSingleton::setPushNotificationType(std::int64_t v) {
    lockedWrite(stateMutex_, pushNotificationType_, std::move(v));
}
std::shared_ptr<CustomAlertCardView> ZephalSDKSingleton::customAlertview() const {
    return lockedRead(stateMutex_, customAlertview_);
}
std::shared_ptr<CustomAlertCardView> ZephalSDKSingleton::customAlertviewTQW() const {
    return lockedRead(stateMutex_, customAlertviewTQW_);
}
// Holds whatever ViewControllerRef the caller stores; the constructor resets it to empty.
ZephalSDKSingleton::ViewControllerRef ZephalSDKSingleton::currentPresentController() const {
    return lockedRead(stateMutex_, currentPresentController_);
}
void ZephalSDKSingleton::setCurrentPresentController(ZephalSDKSingleton::ViewControllerRef v) {
    lockedWrite(stateMutex_, currentPresentController_, std::move(v));
}
platform::foundation::Bytes ZephalSDKSingleton::publicKeyData() const {
    return lockedRead(stateMutex_, publicKeyData_);
}
void ZephalSDKSingleton::setPublicKeyData(platform::foundation::Bytes v) {
    lockedWrite(stateMutex_, publicKeyData_, std::move(v));
}
std::optional<std::string> ZephalSDKSingleton::userMobileNumber() const {
    return lockedRead(stateMutex_, userMobileNumber_);
}
void ZephalSDKSingleton::setUserMobileNumber(std::optional<std::string> v) {
    lockedWrite(stateMutex_, userMobileNumber_, std::move(v));
}
std::string ZephalSDKSingleton::otpID() const { return lockedRead(stateMutex_, otpID_); }
void ZephalSDKSingleton::setOtpID(std::string v) { lockedWrite(stateMutex_, otpID_, std::move(v)); }
std::map<std::string, std::string> ZephalSDKSingleton::languageDictValues() const {
    return lockedRead(stateMutex_, languageDictValues_);
}
// Looks the code up under a single lock without copying the whole map; a code not in the table
// gives nullopt.
std::optional<std::string> ZephalSDKSingleton::languageDictValue(const std::string& localization) const {
    std::lock_guard lock(stateMutex_);
    auto it = languageDictValues_.find(localization);
    if (it == languageDictValues_.end()) return std::nullopt;
    return it->second;
}
// Replaces the whole table, including the one built by keyValuesLocalizationForApi().
void ZephalSDKSingleton::setLanguageDictValues(std::map<std::string, std::string> v) {
    lockedWrite(stateMutex_, languageDictValues_, std::move(v));
}
std::shared_ptr<UserprofileModel> ZephalSDKSingleton::userprofileModelObject() const {
    return lockedRead(stateMutex_, userprofileModelObject_);
}
void ZephalSDKSingleton::setUserprofileModelObject(std::shared_ptr<UserprofileModel> v) {
    lockedWrite(stateMutex_, userprofileModelObject_, std::move(v));
}

}  // namespace zephal
