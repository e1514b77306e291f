/*
 * Tests how the SDK session combines device-registration settings with the current device profile.
 * It checks both the validation message the session gives and the key-pair attributes it builds
 * for a device key. Each test applies a Device to DeviceProfile and hands the session a settings
 * dictionary. It then compares checkErrorOnUserSetting, or its already-registered variant, with an
 * expected message and reads the attributes returned by the getKeyPairAttributesFor… calls. The
 * last two tests generate real key pairs with KeyPairManager and wait for background work. They
 * then check that the all-users removal calls delete each pair by its label, the user id followed
 * by the device id.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Keystead/KeyPairAttributes.h"
#include "Keystead/KeyPairManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Locale.h"
#include "SdkTestSupport.h"

namespace zephal::testing {
namespace {

using platform::device::BiometryHardware;
using platform::foundation::Value;
using keystead::KeyPairAttributes;

// A profile to apply: machine identifier, biometry kind and whether a passcode is set. useDevice
// copies each field into the current DeviceProfile.
struct Device {
    const char* machine;
    BiometryHardware biometry;
    bool passcode;
};
const Device kEnclaveFace{"iPhone10,3", BiometryHardware::Face, true};
const Device kEnclaveTouch{"iPhone10,1", BiometryHardware::Touch, true};
const Device kEnclaveNoBiometry{"iPhone10,3", BiometryHardware::None, true};
// By the expected results, this machine fails the secure-element check even though it has touch
// biometry and a passcode.
const Device kNoEnclave{"iPhone5,1", BiometryHardware::Touch, true};
const Device kNoPasscode{"iPhone10,3", BiometryHardware::Face, false};

// The four key fields are taken as Value so cases can pass numbers, texts, null or an absent
// value; user_id "u1" and status are fixed.
Value settings(Value type, Value size, Value secureElement, Value biometric) {
    Value s{{"user_id", Value("u1")}, {"status", Value("ACTIVE")}};
    s.set("device_key_type", type);
    s.set("device_key_size", size);
    s.set("secure_element_required", secureElement);
    s.set("biometric_required", biometric);
    return s;
}

class KeyPolicy : public SdkTest {
protected:
    void useDevice(const Device& d) {
        auto& profile = platform::device::DeviceProfile::current();
        profile.setMachine(d.machine);
        // Biometry counts as enrolled exactly when hardware is present, so kEnclaveNoBiometry has
        // neither.
        profile.setBiometry(d.biometry, d.biometry != BiometryHardware::None);
        profile.setPasscodeSet(d.passcode);
    }
};

constexpr const char* kHardware = "ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_HARDWARE_MSG";
constexpr const char* kBiometry = "ZEPHAL_REMOTE_SIGNING_ERROR_TOUCHID_FACEID";
constexpr const char* kEnrol = "ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_ENROLL_MSG_IOS";
constexpr const char* kSecureElement = "ZEPHAL_DEVICE_NOT_SUPPORT_SECURE_ELEMENT_MESSAGE";
// Compared verbatim, not looked up through text() like the four localisation keys above.
constexpr const char* kFixed = "Keys settings are not comptabile in device";

TEST_F(KeyPolicy, SettingsCheckedAgainstTheDeviceAndTheAttributesTheyGive) {
    setCurrentUser("u1");
    struct Expected { const char* storage; const char* type; const char* auth; std::optional<std::string> size; };
    struct Case {
        const char* name;
        Device device;
        Value settings;
        std::optional<std::string> messageKey;  // a localisation key, kFixed, or a "size:<n>" message
        Expected attributes;
    };
    // T and F are the flags; none is an absent Value, which differs from the Value::null() used in
    // the no-type case.
    const Value T(true), F(false), none;
    // The table shows the checking order. EC needing hardware on a machine without a secure
    // element gives the hardware key, but RSA with secure_element_required gives the
    // secure-element key on either machine. Unknown or lower-case types give the fixed text, yet
    // on kNoEnclave with biometrics required the hardware key wins over the unknown type. A
    // missing passcode gives the enrol key even with both flags false.
    const Case cases[] = {
        {"ECDSA 256 in the enclave, Face ID", kEnclaveFace, settings(Value("ECDSA"), Value(256), T, T), std::nullopt,
         {"Hardware", "EC", "BiometricOnly", "256"}},
        {"EC 256 in the enclave, Touch ID", kEnclaveTouch, settings(Value("EC"), Value("256"), T, T), std::nullopt,
         {"Hardware", "EC", "BiometricOnly", "256"}},
        {"EC 384 in the enclave", kEnclaveFace, settings(Value("ECDSA"), Value(384), T, T), std::string(kSecureElement),
         {"Hardware", "EC", "BiometricOnly", "384"}},
        {"EC in the enclave without one", kNoEnclave, settings(Value("EC"), Value(256), T, F), std::string(kHardware),
         {"Hardware", "EC", "DefualtAuthentication", "256"}},
        {"EC 256 in software", kNoEnclave, settings(Value("EC"), Value(256), F, F), std::nullopt,
         {"Software", "EC", "DefualtAuthentication", "256"}},
        {"ECDSA 384 in software", kNoEnclave, settings(Value("ECDSA"), Value(384), F, F), std::nullopt,
         {"Software", "EC", "DefualtAuthentication", "384"}},
        {"EC 521 in software", kEnclaveFace, settings(Value("EC"), Value(521.0), F, F), std::nullopt,
         {"Software", "EC", "DefualtAuthentication", "521"}},
        {"EC 522 in software", kEnclaveFace, settings(Value("EC"), Value(522), F, F), std::string("size:522"),
         {"Software", "EC", "DefualtAuthentication", "522"}},
        {"EC without a size", kEnclaveFace, settings(Value("EC"), none, F, F), std::string("size:"),
         {"Software", "EC", "DefualtAuthentication", std::nullopt}},
        {"RSA in the enclave", kEnclaveFace, settings(Value("RSA"), Value(2048), T, F), std::string(kSecureElement),
         {"Hardware", "RSA", "DefualtAuthentication", "2048"}},
        {"RSA 512 in the enclave", kNoEnclave, settings(Value("RSA"), Value(512), T, F), std::string(kSecureElement),
         {"Hardware", "RSA", "DefualtAuthentication", "512"}},
        {"RSA 1024", kNoEnclave, settings(Value("RSA"), Value(1024), F, F), std::nullopt,
         {"Software", "RSA", "DefualtAuthentication", "1024"}},
        {"RSA 3072", kEnclaveTouch, settings(Value("RSA"), Value(3072), F, T), std::nullopt,
         {"Software", "RSA", "BiometricOnly", "3072"}},
        {"RSA 2048 as text", kNoEnclave, settings(Value("RSA"), Value("2048"), F, F), std::nullopt,
         {"Software", "RSA", "DefualtAuthentication", "2048"}},
        {"RSA 4096", kNoEnclave, settings(Value("RSA"), Value(4096), F, F), std::nullopt,
         {"Software", "RSA", "DefualtAuthentication", "4096"}},
        {"RSA 512", kNoEnclave, settings(Value("RSA"), Value(512), F, F), std::string("size:512"),
         {"Software", "RSA", "DefualtAuthentication", "512"}},
        {"lower-case ec", kEnclaveFace, settings(Value("ec"), Value(256), F, F), std::string(kFixed),
         {"Software", "RSA", "DefualtAuthentication", "256"}},
        {"DSA", kEnclaveFace, settings(Value("DSA"), Value(256), F, F), std::string(kFixed),
         {"Software", "RSA", "DefualtAuthentication", "256"}},
        {"no type", kEnclaveFace, settings(none, Value(256), Value::null(), Value::null()), std::string(kFixed),
         {"Software", "RSA", "DefualtAuthentication", "256"}},
        {"biometrics without Face or Touch ID", kEnclaveNoBiometry, settings(Value("EC"), Value(256), T, T), std::string(kBiometry),
         {"Hardware", "EC", "BiometricOnly", "256"}},
        {"no passcode", kNoPasscode, settings(Value("EC"), Value(256), F, F), std::string(kEnrol),
         {"Software", "EC", "DefualtAuthentication", "256"}},
        {"authentication before key type", kNoEnclave, settings(Value("XYZ"), Value(256), F, T), std::string(kHardware),
         {"Software", "RSA", "BiometricOnly", "256"}},
        {"flags as texts", kEnclaveFace, settings(Value("EC"), Value(256), Value("YES"), Value("1")), std::nullopt,
         {"Hardware", "EC", "BiometricOnly", "256"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice(c.device);
        session()->setDeviceRegistrationSettingsAPIResponseDictionary(c.settings);

        std::optional<std::string> expected;
        if (c.messageKey) {
            // A "size:" case builds the English sentence from the part after the prefix:
            // "size:522" gives "This device does not support keys of 522 bits.", and a bare
            // "size:" leaves the number empty.
            if (c.messageKey->rfind("size:", 0) == 0)
                expected = "This device does not support keys of " + c.messageKey->substr(5) + " bits.";
            else if (*c.messageKey == kFixed)
                expected = kFixed;
            else
                expected = text(*c.messageKey);
        }
        // A case can expect a message and still get attributes, because the check does not stop
        // attribute building.
        EXPECT_EQ(session()->checkErrorOnUserSetting(), expected);

        // Attributes follow the settings even in failing cases. Storage comes from
        // secure_element_required, and the type is RSA unless it is exactly EC or ECDSA.
        // BiometricOnly comes from biometric_required, and the size comes back as text (521.0
        // gives "521"; an absent size gives none).
        auto attributes = session()->getKeyPairAttributesForNewlyRegisterDevice("d9");
        ASSERT_NE(attributes, nullptr);
        EXPECT_EQ(attributes->keyStorageType(), c.attributes.storage);
        EXPECT_EQ(attributes->keyType(), c.attributes.type);
        EXPECT_EQ(attributes->keyAuthenticationType(), c.attributes.auth);
        EXPECT_EQ(attributes->keySize(), c.attributes.size);
        // The label is user id followed by device id: "u1" + "d9".
        EXPECT_EQ(attributes->keyLabel(), "u1d9");
        EXPECT_EQ(attributes->keyApplicationTag(), platform::ui::Bundle::main()->bundleIdentifier());
    }
}

TEST_F(KeyPolicy, KeySizeMessageReplacesEverySizePlaceInTheLocalisedText) {
    // With Vietnamese preferred, the size message comes from that language's text with 512
    // inserted.
    platform::ui::Locale::setPreferredLanguages({"vi"});
    useDevice(kNoEnclave);
    session()->setDeviceRegistrationSettingsAPIResponseDictionary(settings(Value("RSA"), Value(512), Value(false), Value(false)));
    EXPECT_EQ(session()->checkErrorOnUserSetting(), "Thiết bị này không hỗ trợ khóa có độ dài 512 bit.");
}

TEST_F(KeyPolicy, SupportedSizesAndTheirMatch) {
    // Hardware EC allows only 256, which is why the 384 enclave case gets the secure-element
    // message.
    EXPECT_EQ(ZephalSDKSingleton::supportedSizeForECInHardware(), (std::vector<std::string>{"256"}));
    EXPECT_EQ(ZephalSDKSingleton::supportedSizeForECInSoftware(), (std::vector<std::string>{"256", "384", "521"}));
    EXPECT_EQ(ZephalSDKSingleton::supportedSizeForRSAInSoftware(), (std::vector<std::string>{"1024", "2048", "3072", "4096"}));
    auto rsa = ZephalSDKSingleton::supportedSizeForRSAInSoftware();
    struct Case { Value size; bool match; };
    // For 2048, a number, a double and text with a leading space all match; absent, zero,
    // non-numeric and unlisted sizes do not.
    const Case cases[] = {{Value("2048"), true}, {Value(2048), true}, {Value(2048.0), true}, {Value(" 2048"), true},
                          {Value(), false},      {Value(0), false},   {Value("abc"), false}, {Value(512), false}};
    for (const auto& c : cases) EXPECT_EQ(ZephalSDKSingleton::isMatchKeySize(rsa, c.size), c.match) << c.size.description();
}

TEST_F(KeyPolicy, AlreadyRegisteredUserIsCheckedAgainstTheStoredSettings) {
    setCurrentUser("u1");
    // RSA 512 would fail the size check, so the passing first case below shows that stored key
    // rules are not checked again.
    auto stored = settings(Value("RSA"), Value(512), Value(true), Value(true));  // key rules are not asked again
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL(
        "d1", *ZephalSDKSingleton::convertStringFromDict(stored));
    // The current settings name only EC; each check replaces them with the stored entry, as the
    // assertion in the loop confirms.
    session()->setDeviceRegistrationSettingsAPIResponseDictionary(Value{{"device_key_type", Value("EC")}});

    struct Case { Device device; std::optional<std::string> key; };
    const Case cases[] = {{kEnclaveFace, std::nullopt}, {kNoEnclave, std::string(kHardware)}, {kEnclaveNoBiometry, std::string(kBiometry)}};
    for (const auto& c : cases) {
        useDevice(c.device);
        auto message = session()->checkErrorOnUserSettingForAlreadyRegisteredUser();
        EXPECT_EQ(message, c.key ? std::optional<std::string>(text(*c.key)) : std::nullopt) << c.device.machine;
        EXPECT_EQ(session()->deviceRegistrationSettingsAPIResponseDictionary(), stored);  // replaced by the stored settings
    }
    // Attributes come from the stored settings (RSA, Hardware from the stored flag), not from the
    // EC-only dictionary set earlier.
    auto attributes = session()->getKeyPairAttributesForAlreadyRegisterDevice("d1");
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->keyType(), "RSA");
    EXPECT_EQ(attributes->keyStorageType(), "Hardware");
    EXPECT_EQ(attributes->keyLabel(), "u1d1");

    // A user without an entry: only biometrics-or-passcode is asked, and no settings remain.
    setCurrentUser("u2");
    useDevice(kNoPasscode);
    EXPECT_EQ(session()->checkErrorOnUserSettingForAlreadyRegisteredUser(), text(kEnrol));
    // For a user with no entry, no settings dictionary is left after the check.
    EXPECT_TRUE(session()->deviceRegistrationSettingsAPIResponseDictionary().isAbsent());
    useDevice(kEnclaveFace);
    EXPECT_EQ(session()->checkErrorOnUserSettingForAlreadyRegisteredUser(), std::nullopt);
    // The fixed text once the authentication check passed.
    EXPECT_EQ(session()->checkErrorOnUserSetting(), kFixed);
}

TEST_F(KeyPolicy, RemovingAllRegistrationsDeletesTheKeyPairAndEmptiesTheRecord) {
    useDevice(kNoEnclave);
    setCurrentUser("u1");
    auto stored = settings(Value("EC"), Value(256), Value(false), Value(false));
    session()->setDeviceRegistrationSettingsAPIResponseDictionary(stored);
    auto attributes = session()->getKeyPairAttributesForNewlyRegisterDevice("d1");

    keystead::KeyPairManager manager;
    // Starts at 1 so the check below passes only if the callback reports 0.
    std::atomic<int> status{1};
    std::atomic<bool> done{false};
    manager.generateKeyPair(attributes, [&](std::int32_t s) {
        status = s;
        done = true;
    });
    // The callback runs after background work, so the flags are read only once that work has
    // finished.
    ASSERT_TRUE(platform::foundation::DispatchQueue::waitForBackgroundWork());
    ASSERT_TRUE(done.load());
    ASSERT_EQ(status.load(), 0);
    ASSERT_TRUE(manager.getPublicKeyWithKeyTag("u1d1").has_value());

    // Entries for two users, u1 with real settings and u2 with "{}", show that the removal reaches
    // every user's record, not just the current one.
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d1", *ZephalSDKSingleton::convertStringFromDict(stored));
    setCurrentUser("u2");
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d2", "{}");
    setCurrentUser("u1");

    // Expected to delete u1's key pair and clear the secure number of both users to "".
    session()->removeRegisteredDeviceOfAllUsersFromKeychain();
    EXPECT_FALSE(manager.getPublicKeyWithKeyTag("u1d1").has_value());
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "");
    setCurrentUser("u2");
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "");
}

TEST_F(KeyPolicy, DeletingForAllUsersFindsEachUsersKeyPairByItsLabel) {
    useDevice(kNoEnclave);
    auto stored = settings(Value("EC"), Value(256), Value(false), Value(false));
    session()->setDeviceRegistrationSettingsAPIResponseDictionary(stored);
    keystead::KeyPairManager manager;
    // Each user gets the label user id + device id, for example "u1" + "d-u1" = "u1d-u1".
    for (const char* user : {"u1", "u2"}) {
        setCurrentUser(user);
        std::string deviceId = std::string("d-") + user;
        auto attributes = session()->getKeyPairAttributesForNewlyRegisterDevice(deviceId);
        std::atomic<bool> done{false};
        manager.generateKeyPair(attributes, [&](std::int32_t) { done = true; });
        ASSERT_TRUE(platform::foundation::DispatchQueue::waitForBackgroundWork());
        ASSERT_TRUE(done.load());
        session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL(deviceId, "{}");
    }
    ASSERT_TRUE(manager.getPublicKeyWithKeyTag("u1d-u1").has_value());
    ASSERT_TRUE(manager.getPublicKeyWithKeyTag("u2d-u2").has_value());

    // Only the key type is set, so the deletion must find both labels itself, one for each
    // registered user.
    auto attributes = std::make_shared<KeyPairAttributes>();
    attributes->setKeyType(KeyPairAttributes::EC());
    session()->deleteKeypairForAllRegisteredUsers(attributes);
    EXPECT_FALSE(manager.getPublicKeyWithKeyTag("u1d-u1").has_value());
    EXPECT_FALSE(manager.getPublicKeyWithKeyTag("u2d-u2").has_value());
}

}  // namespace
}  // namespace zephal::testing
