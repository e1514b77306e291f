// The session object's device-key policy: the service's device-key settings checked against
// the device and turned into key-pair attributes, and the removal of every registration.
#include "Keystead/KDCompactDeviceInfo.h"
#include "Keystead/KeyPairAttributes.h"
#include "Keystead/KeyPairManager.h"
#include "platform/security/SecurityTypes.h"
#include "platform/support/KeychainEntry.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/CommonFiles/DeviceRegistrationSettingsModel.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

using platform::foundation::Value;
using keystead::KeyPairAttributes;

namespace {

// Returned by checkErrorOnUserSetting for a key type that is neither EC nor RSA; the text is kept
// exactly as the caller receives it.
constexpr const char* kKeysNotCompatible = "Keys settings are not comptabile in device";

// Other covers every type text not listed in keyKind, and any type value that is not a text.
enum class KeyKind { EC, RSA, Other };

// "EC" and "ECDSA" both map to EC. The match is exact and case-sensitive, so "ec" or "rsa" come
// out as Other.
KeyKind keyKind(const Value& type) {
    if (!type.isString()) return KeyKind::Other;
    const auto& t = type.string();
    if (t == "EC" || t == "ECDSA") return KeyKind::EC;
    if (t == "RSA") return KeyKind::RSA;
    return KeyKind::Other;
}

// The size as text: a number in decimal notation, a text unchanged; absent when not given.
std::optional<std::string> sizeText(const Value& size) {
    // A missing size yields absent, so callers substitute "" in the message, and setKeySize
    // receives no size.
    if (size.isNil()) return std::nullopt;
    if (size.isString()) return size.string();
    // A whole number held as a double prints without a fraction: 256.0 gives "256". A value such
    // as 256.5 falls through to its description.
    if (size.isDouble() && size.doubleValue() == static_cast<double>(size.integerValue()))
        return std::to_string(size.integerValue());
    return size.description();
}

// Searching resumes after the inserted text, so a replacement that itself contains the searched
// text is not replaced again. Example: "size $ bits" with "$" → "384" gives "size 384 bits".
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
    return text;
}

// "" when no current user id is stored, so key labels built from it then hold only the device id.
std::string currentUserId() {
    auto id = ZephalDefaults::getDataFromDefaults(ZEPHAL_USERID).stringValue();
    return id.value_or("");
}

}  // namespace

// Each list holds the sizes as decimal texts; isMatchKeySize compares their leading integers with
// the requested size.
std::vector<std::string> ZephalSDKSingleton::supportedSizeForECInHardware() { return {"256"}; }
std::vector<std::string> ZephalSDKSingleton::supportedSizeForECInSoftware() { return {"256", "384", "521"}; }
std::vector<std::string> ZephalSDKSingleton::supportedSizeForRSAInSoftware() { return {"1024", "2048", "3072", "4096"}; }

// A missing size never matches. Otherwise the size is taken as an integer and compared with each
// entry: keySize "384" or 384 gives 384, which matches the second entry of the EC software list.
bool ZephalSDKSingleton::isMatchKeySize(const std::vector<std::string>& sizes, const Value& keySize) {
    if (keySize.isNil()) return false;
    std::int64_t wanted = keySize.integerValue();
    for (const auto& size : sizes)
        if (platform::foundation::leadingInteger(size) == wanted) return true;
    return false;
}

// Replaces the settings dictionary with the current user's stored settings text, parsed as JSON.
// Text that is not a JSON object leaves an absent value. The result is always true.
bool ZephalSDKSingleton::loadStoredDeviceSettings() {
    std::string stored = getDeviceSettingsWithKeyUserEmailAndServerURL();
    auto parsed = convertDictionaryFromString(stored);
    setDeviceRegistrationSettingsAPIResponseDictionary(parsed && parsed->isDictionary() ? *parsed : Value());
    return true;
}

// With biometrics required, the device needs the secure enclave and then Face ID or Touch ID; the
// first failing check picks the message. Without that requirement, any biometric or passcode
// authentication is enough. nullopt means the device passes.
std::optional<std::string> ZephalSDKSingleton::authenticationCheck(const Value& settings) const {
    auto model = DeviceRegistrationSettingsModel::initWithDictionary(settings);
    auto device = keystead::KDCompactDeviceInfo::shared();
    if (model->biometric_required().boolValue()) {
        if (!device->deviceSupportSecureEnclave())
            return getStringValueFromLanguageKey("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_HARDWARE_MSG");
        if (!device->deviceSupportFaceID() && !device->deviceSupportTouchID())
            return getStringValueFromLanguageKey("ZEPHAL_REMOTE_SIGNING_ERROR_TOUCHID_FACEID");
        return std::nullopt;
    }
    if (!canAuthenticateByTouchIdAndPasscode())
        return getStringValueFromLanguageKey("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_ENROLL_MSG_IOS");
    return std::nullopt;
}

// Reads the stored settings first, so this checks what was kept at registration rather than the
// settings last received.
std::optional<std::string> ZephalSDKSingleton::checkErrorOnUserSettingForAlreadyRegisteredUser() {
    if (!loadStoredDeviceSettings()) return std::nullopt;
    return authenticationCheck(deviceRegistrationSettingsAPIResponseDictionary());
}

// Works on the settings dictionary as it stands: the authentication checks come first, then the
// key type, storage and size.
std::optional<std::string> ZephalSDKSingleton::checkErrorOnUserSetting() {
    Value settings = deviceRegistrationSettingsAPIResponseDictionary();
    if (auto failure = authenticationCheck(settings)) return failure;

    auto model = DeviceRegistrationSettingsModel::initWithDictionary(settings);
    const Value& size = model->device_key_size();
    bool secureElement = model->secure_element_required().boolValue();
    // The message has every "$" replaced by the requested size. For size 512 on EC software, the
    // "$" becomes "512"; an absent size leaves "".
    auto keySizeMessage = [&] {
        return replaceAll(getStringValueFromLanguageKey("ZEPHAL_DEVICE_NOT_SUPPORT_KEYSIZE_MESSAGE"), "$",
                          sizeText(size).value_or(""));
    };
    switch (keyKind(model->device_key_type())) {
    case KeyKind::EC:
        // A key held in the secure element must be EC of size 256, and needs the secure enclave;
        // an EC size such as 384 is refused here but accepted in software.
        if (secureElement) {
            if (!keystead::KDCompactDeviceInfo::shared()->deviceSupportSecureEnclave())
                return getStringValueFromLanguageKey("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_HARDWARE_MSG");
            if (!isMatchKeySize(supportedSizeForECInHardware(), size))
                return getStringValueFromLanguageKey("ZEPHAL_DEVICE_NOT_SUPPORT_SECURE_ELEMENT_MESSAGE");
            return std::nullopt;
        }
        if (!isMatchKeySize(supportedSizeForECInSoftware(), size)) return keySizeMessage();
        return std::nullopt;
    case KeyKind::RSA:
        // RSA keys cannot live in the secure element, so requiring it fails whatever the size.
        // Otherwise the size must be 1024, 2048, 3072 or 4096.
        if (secureElement) return getStringValueFromLanguageKey("ZEPHAL_DEVICE_NOT_SUPPORT_SECURE_ELEMENT_MESSAGE");
        if (!isMatchKeySize(supportedSizeForRSAInSoftware(), size)) return keySizeMessage();
        return std::nullopt;
    case KeyKind::Other:
        break;
    }
    return std::string(kKeysNotCompatible);
}

// The storage type, key type and authentication follow the settings. Every type other than EC,
// unknown ones included, becomes RSA here.
std::shared_ptr<KeyPairAttributes> ZephalSDKSingleton::keyPairAttributesFrom(const Value& settings,
                                                                              const std::string& secureNumber) const {
    auto model = DeviceRegistrationSettingsModel::initWithDictionary(settings);
    auto attributes = std::make_shared<KeyPairAttributes>();
    attributes->setKeyApplicationTag(appBunldeID());
    attributes->setKeyStorageType(model->secure_element_required().boolValue() ? KeyPairAttributes::Hardware()
                                                                               : KeyPairAttributes::Software());
    attributes->setKeyType(keyKind(model->device_key_type()) == KeyKind::EC ? KeyPairAttributes::EC()
                                                                            : KeyPairAttributes::RSA());
    attributes->setKeyAuthenticationType(model->biometric_required().boolValue()
                                             ? KeyPairAttributes::BiometricOnly()
                                             : KeyPairAttributes::DefualtAuthenticationType());
    attributes->setKeySize(sizeText(model->device_key_size()));
    // The label is the current user id followed by the device id, the same tag
    // deleteKeypairForAllRegisteredUsers rebuilds for each user.
    attributes->setKeyLabel(currentUserId() + secureNumber);
    return attributes;
}

std::shared_ptr<KeyPairAttributes> ZephalSDKSingleton::getKeyPairAttributesForAlreadyRegisterDevice(
    const std::string& secureNumber) {
    if (!loadStoredDeviceSettings()) return nullptr;
    return keyPairAttributesFrom(deviceRegistrationSettingsAPIResponseDictionary(), secureNumber);
}

std::shared_ptr<KeyPairAttributes> ZephalSDKSingleton::getKeyPairAttributesForNewlyRegisterDevice(
    const std::string& secureNumber) {
    return keyPairAttributesFrom(deviceRegistrationSettingsAPIResponseDictionary(), secureNumber);
}

// Deletes the current user's key pair first. It then blanks the whole secure record, every user's
// entry included, under the record lock.
void ZephalSDKSingleton::removeRegisteredDeviceOfAllUsersFromKeychain() {
    std::string userId = currentUserId();
    std::string deviceId = getSecureNumberFromKeyUserEmailAndServerURL();
    if (auto attributes = getKeyPairAttributesForAlreadyRegisterDevice(deviceId)) {
        attributes->setKeyLabel(userId + deviceId);
        keystead::KeyPairManager manager;
        manager.deleteKeyPairWithKeyTag(*attributes->keyLabel(), attributes->keyType().value_or(""));
    }
    std::lock_guard lock(recordMutex_);
    keychain_->setObject(Value(""), platform::security::kSecAttrService);
}

// The map is copied under the lock and the lock released before any key deletion, so the keychain
// work runs unlocked. An absent record deletes nothing.
void ZephalSDKSingleton::deleteKeypairForAllRegisteredUsers(const std::shared_ptr<KeyPairAttributes>& attributes) {
    std::optional<Value> map;
    {
        std::lock_guard lock(recordMutex_);
        map = readRecordMapLocked();
    }
    if (!map) return;
    // Every user's pair is deleted with the same key type, taken from the given attributes, or ""
    // when there are none.
    std::string keyType = attributes ? attributes->keyType().value_or("") : "";
    keystead::KeyPairManager manager;
    for (const auto& [userId, entry] : map->dictionary()) {
        // The key pair is labelled with the user id followed by that user's device id.
        std::string deviceId;
        if (entry.isString()) {
            // The device id is the text before the first separator. Without a separator the whole
            // entry is used, since substr with npos keeps everything; an entry that is not text
            // leaves the tag as the bare user id.
            auto cut = entry.string().find(ZEPHAL_SECURE_RECORD_SEPARATOR);
            deviceId = entry.string().substr(0, cut);
        }
        manager.deleteKeyPairWithKeyTag(userId + deviceId, keyType);
    }
}

}  // namespace zephal
