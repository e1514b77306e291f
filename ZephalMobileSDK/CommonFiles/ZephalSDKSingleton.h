#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {
class Bundle;
class Button;
class View;
class ViewController;
}  // namespace platform::ui
namespace platform::support {
class KeychainEntry;
class ProgressOverlay;
}  // namespace platform::support
namespace keystead {
class KeyPairAttributes;
}  // namespace keystead

namespace zephal {

class CustomAlertCardView;
class UserprofileModel;

// Ordering of two version texts compared component by component ("6.10" is newer than "6.9"):
// -1 when the receiver is the older version, 0 when equal, 1 when it is the newer one.
int compareVersion(std::string_view receiver, std::string_view other);

// The SDK's one session object: the user's tokens of this process, the session flags, the
// language table of the service's Accept-Language header, the secure record (one keychain
// entry mapping each user id to "device id~~settings~~access token~~refresh token~~expiry"),
// the progress overlay, the background layer and the alert views, and the small services that
// the whole SDK shares.
//
// Threads: the token fields and the secure record are read from background queues and written
// on the main queue; they are guarded by locks (each read-modify-write of the record whole).
// Every view operation runs on the main queue.
class ZephalSDKSingleton : public platform::foundation::Object {
public:
    using Value = platform::foundation::Value;
    using Bytes = platform::foundation::Bytes;
    using Date = platform::foundation::Date;
    using ViewControllerRef = std::shared_ptr<platform::ui::ViewController>;

    // The one instance, created on first use (after launch: it builds its overlay on the
    // application delegate's window).
    static std::shared_ptr<ZephalSDKSingleton> sharedInstance();
    // Lets go of the one instance, as the end of the process does: the next sharedInstance()
    // makes a new one, from the keychain and the user defaults; whoever holds the old one keeps it.
    static void releaseSharedInstance();

    ZephalSDKSingleton();
    ~ZephalSDKSingleton() override;
    ZephalSDKSingleton(const ZephalSDKSingleton&) = delete;
    ZephalSDKSingleton& operator=(const ZephalSDKSingleton&) = delete;

    std::string className() const override { return "ZephalSDKSingleton"; }
    std::string description() const override { return "<ZephalSDKSingleton>"; }

    // ---- Session services --------------------------------------------------------------

    // Fills languageDictValues with the 20 localisation-code to service-language pairs.
    void keyValuesLocalizationForApi();
    // The SDK's resource bundle ("ZephalMobileBundle" inside the main bundle); nullptr when
    // missing.
    std::shared_ptr<platform::ui::Bundle> loadBundleResource() const;
    // The key's text in the device's language; the key itself when no table holds it.
    std::string getStringValueFromLanguageKey(const std::string& key) const;
    // The same text with every word capitalised.
    std::string getActivityKeyFromStatus(const std::string& key) const;
    // "ZephalMobileBundle.bundle/<name>", the image path relative to the main bundle.
    std::string getAbsolutePath(const std::string& imageName) const;
    // NO only when the minimum version is newer than the stored "zephal_server_version".
    bool isServerVersionSupportThisFeatureForKLNX(const std::string& minimumVersion) const;

    // Base64 of the UTF-8 bytes, on one line.
    static std::string encodeString(std::string_view text);
    // Decodes Base64 (characters outside the alphabet skipped) as UTF-8 text; absent when the
    // input does not decode or the bytes are not UTF-8.
    static std::optional<std::string> decodeString(const std::optional<std::string>& base64);
    // Compact JSON text of a dictionary; absent for an absent value or one JSON cannot carry.
    static std::optional<std::string> convertStringFromDict(const Value& dictionary);
    static std::optional<std::string> convertStringFromDictionary(const Value& dictionary);
    // The top-level JSON object of the text; absent when absent or not JSON.
    static std::optional<Value> convertDictionaryFromString(const std::optional<std::string>& text);
    // An opaque colour from "#RRGGBB": the first character is skipped, the hex number that
    // follows gives red, green and blue; black for an absent or empty text.
    static platform::ui::Color colorFromHexString(const std::optional<std::string>& text);
    // "yyyy-MM-dd HH:mm:ss" in UTC; absent when the text does not match.
    static std::optional<Date> convertStringToDate(const std::string& text);
    // 16 secure random bytes as 32 lower-case hex digits; absent when the source fails.
    static std::optional<std::string> getSecureGeneratedNumber();
    // Whether biometrics or the passcode (resp. biometrics only) can authenticate.
    static bool canAuthenticateByTouchIdAndPasscode();
    static bool canAuthenticateByTouchId();
    // The host application's bundle identifier.
    static std::string appBunldeID();
    bool isAppRunFirstTime();
    bool isUserLogin() const;
    bool isAppAlreadyRunAfterUpdating() const;
    void setBoolValueAfterUpdating();
    // Case-insensitive equality of two texts; NO when either is absent, null or not a text.
    static bool isBothStringMatch(const Value& string, const Value& stringWithMatch);
    // Hands the crash reporter the user's e-mail, the name "User" and the server URL.
    void logUserForCrashReporting() const;
    // The SDK's own client-credentials identity, from the settings: "sdk.client_id" (default
    // "Xkikyd-Lmiupw") and "sdk.client_secret" (no built-in value; absent when not configured).
    static std::string sdkClientId();
    static std::optional<std::string> sdkClientSecret();

    // ---- Tokens and the secure record --------------------------------------------------

    void handleLoginResponseObject(const Value& reply);
    void handleLoginResponseObjectFor_NoAuthType(const Value& enrolmentReply);
    // YES when the current user's stored expiry has passed (NO without one).
    bool isTokenExpired(const Value& ignored = {}) const;
    void saveLoginTokensInUserDefualts();
    void flushAllResourcesOnLogout();

    std::string getSecureNumberFromKeyUserEmailAndServerURL() const;
    std::string getDeviceSettingsWithKeyUserEmailAndServerURL() const;
    // Makes the user id the current user ("zephal_UserId"; an absent id removes it) and
    // returns that user's stored access token, or "".
    std::string getAccessTokenWithKeyUserEmailAndServerURL(const Value& userId);
    std::string getRefreshTokenWithKeyUserEmailAndServerURL() const;
    std::string getExpiryOfTokenWithKeyUserEmailAndServerURL() const;
    bool isCurrentUserDeviceRegister() const;

    // False when the keychain refused the record (or there is no current user): nothing was
    // stored.
    bool saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL(const std::string& secureNumber,
                                                                                  const std::string& deviceSettings);
    void updateSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL();
    void removeRegisteredDeviceOfCurrentUserFromKeychain();

    // The drop after an HTTP 401: when an SDK screen is showing, blanks the current user's
    // entry and leaves the SDK's screens; otherwise only forgets the screen that has gone.
    void sendToRefereshLogic();
    // Whether the SDK screen last set as currentPresentController is still showing: it is in
    // the stack of its navigation controller, and that navigation controller belongs to the key
    // window (its topmost container is the window's root or presented from it). A screen the
    // user has left by going back no longer counts.
    bool isCurrentPresentControllerShowing() const;
    void popToPreviousViewController();

    // The device certificate, a key-class item tagged with the alias. Replaces what the alias
    // held; returns whether the keychain took it.
    bool saveCertificateFromRef(const Bytes& certificate, const std::string& alias);
    std::optional<Bytes> lookupCertificateRef(const std::string& alias) const;
    std::optional<Bytes> CertificateBits(const std::string& alias) const { return lookupCertificateRef(alias); }
    void addCertToKeychain(const Bytes& der);

    // ---- Overlay, background layer, alerts, navigation ---------------------------------

    void showProgressHud();
    // Hides the overlay, except while an OverlayKept lives (then it does nothing).
    void hideProgessHud();
    // A screen that a newer opening covers still tells the host what its log-in brought
    // (onSuccess, onFailure), and the host hides the overlay there, as an integration does once the
    // SDK has its answer. The overlay is the newer opening's by then: while one of these lives
    // (around such a callback, on the main thread), a hide asked for does nothing.
    class OverlayKept {
    public:
        explicit OverlayKept(ZephalSDKSingleton& session) : session_(session) { ++session_.overlayKept_; }
        ~OverlayKept() { --session_.overlayKept_; }
        OverlayKept(const OverlayKept&) = delete;
        OverlayKept& operator=(const OverlayKept&) = delete;

    private:
        ZephalSDKSingleton& session_;
    };
    void addBackgroundLayerOnWindow();
    void removeBackgroundLayerOnWindow();
    void addBackgroundViewSDK(const std::shared_ptr<platform::ui::View>& view);
    void removeBackgroundViewSDK();
    // Shows a CustomAlertview whose OK sends customAlertOkButtonAction to the delegator (a
    // CustomAlertviewActionTarget) with the OK button, which carries the alert tag.
    void showAlertCustomview(const Value& message, std::int64_t alertTag, const std::shared_ptr<platform::ui::View>& view,
                             const platform::foundation::ObjectRef& delegator, std::int64_t customizedTag);
    void removePreviousCustomAlertviews();
    void removeCurrentCustomAlertViews();
    // The CustomAlertviews shown (or on their way to the window) for the owner, the delegator
    // they were shown with; and their removal, which leaves other owners' cards where they are.
    std::vector<std::shared_ptr<CustomAlertCardView>> customAlertviewsOf(const platform::foundation::ObjectRef& owner) const;
    void removeCustomAlertviewsOf(const platform::foundation::ObjectRef& owner);
    void showAlertCustomviewForTQW(const Value& message);
    void customAlertOkButtonForTQWAction(const platform::foundation::ObjectRef& sender = {});
    ViewControllerRef getLastViewControllerOfApp(const ViewControllerRef& controller) const;
    ViewControllerRef getLastViewControllerOfAppInCaseOfServerFailure(const ViewControllerRef& controller) const;
    platform::ui::EdgeInsets getNavigationBackButtonEdgeConstraintAccordingToOS() const;
    bool isDeviceCurrentStateisRTL(const std::shared_ptr<platform::ui::View>& view) const;
    void changeViewAsPerRTL(const std::shared_ptr<platform::ui::View>& view);

    // ---- Device-key policy --------------------------------------------------------------

    std::optional<std::string> checkErrorOnUserSettingForAlreadyRegisteredUser();
    std::optional<std::string> checkErrorOnUserSetting();
    static std::vector<std::string> supportedSizeForECInHardware();
    static std::vector<std::string> supportedSizeForECInSoftware();
    static std::vector<std::string> supportedSizeForRSAInSoftware();
    static bool isMatchKeySize(const std::vector<std::string>& sizes, const Value& keySize);
    std::shared_ptr<keystead::KeyPairAttributes> getKeyPairAttributesForAlreadyRegisterDevice(const std::string& secureNumber);
    std::shared_ptr<keystead::KeyPairAttributes> getKeyPairAttributesForNewlyRegisterDevice(const std::string& secureNumber);
    void removeRegisteredDeviceOfAllUsersFromKeychain();
    void deleteKeypairForAllRegisteredUsers(const std::shared_ptr<keystead::KeyPairAttributes>& attributes);

    // ---- Branding -------------------------------------------------------------------------

    // The description with nulls as "" and only the branding keys; absent for a non-dictionary.
    std::optional<Value> isWholeResponseEqualToNullOfBranding(const Value& description) const;
    // Sets all thirteen colour levels of ZephalManager from the description or the defaults.
    void setBrandingColor(const Value& description);

    // ---- Properties -------------------------------------------------------------------------

    std::optional<std::string> access_Token() const;
    void setAccess_Token(std::optional<std::string> token);
    double reducedPercentageOfTime() const;
    std::optional<std::string> token_Type() const;
    std::optional<std::string> refresh_token() const;
    std::optional<std::string> expireDateString() const;

    bool firstAccessToken() const;
    void setFirstAccessToken(bool v);
    bool isFromDashBoard() const;
    void setIsFromDashBoard(bool v);
    bool isRefereshTokenExpire() const;
    void setIsRefereshTokenExpire(bool v);
    bool isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready() const;
    void setIsCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready(bool v);
    bool isZephalSDKIntegrateInBrightfold() const;
    void setIsZephalSDKIntegrateInBrightfold(bool v);
    bool isServerVersionNotCompatible() const;
    void setIsServerVersionNotCompatible(bool v);
    bool isDeviceJustDeletedFromSDK() const;
    void setIsDeviceJustDeletedFromSDK(bool v);
    std::optional<std::string> localeLanguage() const;
    void setLocaleLanguage(std::optional<std::string> v);
    // Absent when the stored settings could not be read; a dictionary otherwise.
    Value deviceRegistrationSettingsAPIResponseDictionary() const;
    void setDeviceRegistrationSettingsAPIResponseDictionary(Value v);
    Value aboutResponseObject() const;
    void setAboutResponseObject(Value v);
    std::int64_t pushNotificationType() const;
    void setPushNotificationType(std::int64_t v);
    std::shared_ptr<platform::support::KeychainEntry> keychain() const { return keychain_; }
    std::shared_ptr<platform::support::ProgressOverlay> progressHud() const { return progressHud_; }
    std::shared_ptr<platform::ui::View> backgroundView() const { return backgroundView_; }
    // The CustomAlertview and the CustomAlertviewTQW last shown.
    std::shared_ptr<CustomAlertCardView> customAlertview() const;
    std::shared_ptr<CustomAlertCardView> customAlertviewTQW() const;
    ViewControllerRef currentPresentController() const;
    void setCurrentPresentController(ViewControllerRef controller);
    Bytes publicKeyData() const;
    void setPublicKeyData(Bytes v);
    std::optional<std::string> userMobileNumber() const;
    void setUserMobileNumber(std::optional<std::string> v);
    std::string otpID() const;
    void setOtpID(std::string v);
    std::map<std::string, std::string> languageDictValues() const;
    // One entry of languageDictValues, without copying the table.
    std::optional<std::string> languageDictValue(const std::string& localization) const;
    void setLanguageDictValues(std::map<std::string, std::string> v);
    std::shared_ptr<UserprofileModel> userprofileModelObject() const;
    void setUserprofileModelObject(std::shared_ptr<UserprofileModel> v);

private:
    // The secure record: the stored map (absent when none), the current user id, one field.
    // The map is parsed once per stored text and kept (recordText_, recordMap_); reads use it
    // as long as the keychain entry still holds that text.
    const Value* recordMapLocked() const;
    std::optional<Value> readRecordMapLocked() const;
    // False when the keychain refused the text (kept as it was).
    bool writeRecordMapLocked(const Value& map);
    std::optional<std::string> currentUserIdLocked() const;
    std::string recordFieldLocked(std::size_t index) const;
    std::string recordField(std::size_t index) const;
    std::string buildEntryLocked(const std::string& deviceId, const std::string& settings) const;
    void applyTokenReply(const Value& reply);
    // Loads the current user's stored settings into the settings dictionary; false when the
    // reader yields no text at all.
    bool loadStoredDeviceSettings();
    std::optional<std::string> authenticationCheck(const Value& settings) const;
    std::shared_ptr<keystead::KeyPairAttributes> keyPairAttributesFrom(const Value& settings, const std::string& secureNumber) const;

    mutable std::mutex stateMutex_;   // fields below
    mutable std::mutex recordMutex_;  // each secure-record operation, whole, and the two after it
    mutable std::optional<std::string> recordText_;
    mutable std::optional<Value> recordMap_;
    // The resource bundle found by loadBundleResource(), by where it was looked for (inside the
    // host's bundle or not); a registered bundle stays as long as the process.
    mutable std::mutex resourceBundleMutex_;
    mutable std::shared_ptr<platform::ui::Bundle> resourceBundles_[2];

    std::shared_ptr<platform::ui::View> backgroundView_;
    std::shared_ptr<CustomAlertCardView> customAlertview_;
    // Every CustomAlertview shown and not yet released, for the removal by owner.
    std::vector<std::weak_ptr<CustomAlertCardView>> shownCards_;
    std::shared_ptr<CustomAlertCardView> customAlertviewTQW_;
    std::optional<std::string> access_Token_;
    double reducedPercentageOfTime_ = 0;
    std::optional<std::string> token_Type_;
    std::optional<std::string> refresh_token_;
    std::optional<std::string> expireDateString_;
    bool firstAccessToken_ = false;
    bool isFromDashBoard_ = false;
    bool isRefereshTokenExpire_ = false;
    bool isCurrentIsInNotSupportedTQWDevicesListAlertPopupAppearAlready_ = false;
    bool isZephalSDKIntegrateInBrightfold_ = false;
    bool isServerVersionNotCompatible_ = false;
    bool isDeviceJustDeletedFromSDK_ = false;
    std::optional<std::string> localeLanguage_;
    Value deviceRegistrationSettingsAPIResponseDictionary_;
    Value aboutResponseObject_;
    std::int64_t pushNotificationType_ = 0;
    std::shared_ptr<platform::support::KeychainEntry> keychain_;
    std::shared_ptr<platform::support::ProgressOverlay> progressHud_;
    std::atomic<int> overlayKept_{0};
    ViewControllerRef currentPresentController_;
    Bytes publicKeyData_;
    std::optional<std::string> userMobileNumber_;
    std::string otpID_;
    std::map<std::string, std::string> languageDictValues_;
    std::shared_ptr<UserprofileModel> userprofileModelObject_;
    std::optional<bool> appRunFirstTime_;
};

}  // namespace zephal
