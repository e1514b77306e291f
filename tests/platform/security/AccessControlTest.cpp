/*
 * Tests key generation and lookup under access control. `SecKeyGeneratePair` checks its
 * parameters, the device state and the secure element rules before it stores a private key with
 * its access control. A lookup that asks for a key reference, or a signing with that key, may put
 * one question to the shared `Authenticator`. Whether it does, and which status comes back,
 * depends on the key's flags, the device profile, the authentication point and the queued answer.
 * `StandIns` restarts the authenticator or the device profile between table cases, and unique
 * labels keep stored keys of earlier cases from matching.
 */
#include <gtest/gtest.h>

#include "SecurityTestSupport.h"
#include "platform/device/DeviceProfile.h"
#include "platform/localauth/Authenticator.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecItem.h"
#include "platform/security/SecKey.h"
#include "support/TestEnvironment.h"
#include "support/StandIns.h"

using namespace platform::security;
using platform::device::BiometryHardware;
using platform::device::DeviceProfile;
using platform::foundation::Bytes;
using platform::foundation::Value;
using platform::localauth::Authenticator;
using orvella::testing::FreshTest;

namespace {

using Answer = Authenticator::Answer;
using Point = Authenticator::AuthenticationPoint;

// Builds EC parameters with the size given as the text "256", and a permanent, labelled private
// key whose access control needs a set passcode on this device. For a secure element key it adds
// the secure enclave token ID and the same application tag to both halves.
Value generationParameters(const std::string& label, SecAccessControlCreateFlags flags, bool secureElement = false) {
    Value privateAttrs{{kSecAttrLabel, label}, {kSecAttrIsPermanent, true}};
    privateAttrs.set(kSecAttrAccessControl,
                     Value(SecAccessControlCreateWithFlags(kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly, flags)));
    if (secureElement) privateAttrs.set(kSecAttrApplicationTag, "app.bundle.id");
    Value parameters{{kSecAttrKeyType, kSecAttrKeyTypeEC}, {kSecAttrKeySizeInBits, "256"}, {kSecPrivateKeyAttrs, privateAttrs}};
    if (secureElement) {
        parameters.set(kSecAttrTokenID, kSecAttrTokenIDSecureEnclave);
        parameters.set(kSecPublicKeyAttrs, Value{{kSecAttrLabel, label}, {kSecAttrApplicationTag, "app.bundle.id"}});
    }
    return parameters;
}

// Asks for a reference to the private key with this label; the prompt is the text the
// authenticator records for the question.
Value privateKeyQuery(const std::string& label, const std::string& prompt) {
    return Value{{kSecClass, kSecClassKey},
                 {kSecAttrKeyClass, kSecAttrKeyClassPrivate},
                 {kSecAttrLabel, label},
                 {kSecReturnRef, true},
                 {kSecUseOperationPrompt, prompt}};
}

// Hands back whatever object the result holds, even on failure; the tests expect that to be null
// whenever the status is not 0.
OSStatus lookup(const std::string& label, const std::string& prompt, SecKeyRef* key) {
    Value result;
    OSStatus status = SecItemCopyMatching(privateKeyQuery(label, prompt), &result);
    *key = result.objectAs<SecKey>();
    return status;
}

// Signs the SHA256 digest of "request" into a 256-byte buffer; `length` goes in as the buffer size
// and comes back as the bytes written.
OSStatus signOnce(const SecKeyRef& key) {
    Bytes digest = security_test::digestOf("SHA256", "request");
    Bytes out(256);
    std::size_t length = out.size();
    return SecKeyRawSign(key, kSecPaddingPKCS1, digest.data(), digest.size(), out.data(), &length);
}

}  // namespace

using AccessControlTest = FreshTest;

TEST_F(AccessControlTest, EveryOutcomeAtLookupOrAtSigning) {
    struct Case {
        Point point;
        Answer answer;
        OSStatus lookupStatus;
        // The sign status is checked only when the lookup handed back a key; for Lookup with
        // Cancel the lookup gives -128 and no signing is tried, so the 0 there is never used.
        OSStatus signStatus;  // when the lookup gave a key
    };
    const Case cases[] = {
        {Point::Lookup, Answer::Succeed, 0, 0},
        {Point::Lookup, Answer::Cancel, -128, 0},
        {Point::Lookup, Answer::Fail, -25293, 0},
        {Point::Lookup, Answer::NotAvailable, -25291, 0},
        {Point::Signing, Answer::Succeed, 0, 0},
        {Point::Signing, Answer::Cancel, 0, -128},
        {Point::Signing, Answer::Fail, 0, -25293},
        {Point::Signing, Answer::NotAvailable, 0, -25291},
    };
    SecKeyRef pub, priv;
    // One UserPresence key serves every case; only the authenticator is restarted between cases.
    ASSERT_EQ(SecKeyGeneratePair(generationParameters("user-device", kSecAccessControlUserPresence), &pub, &priv), 0);
    auto& auth = Authenticator::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.point)) + "/" + std::to_string(static_cast<int>(c.answer)));
        // The restart comes first, so each case starts with an empty record of questions and no
        // answers left over.
        platform::testing::StandIns::restartAuthenticator();
        auth.setAuthenticationPoint(c.point);
        // Exactly one answer is queued, matching the single question expected at either lookup or
        // signing.
        auth.queueAnswers({c.answer});
        SecKeyRef key;
        OSStatus status = lookup("user-device", "Authorise the request", &key);
        EXPECT_EQ(status, c.lookupStatus);
        EXPECT_EQ(key != nullptr, status == 0) << "no reference without success";
        if (key) {
            EXPECT_EQ(signOnce(key), c.signStatus);
        }
        auto requests = auth.requests();
        // Whether the question is put at lookup or at signing, each case asks it once, with the
        // lookup's prompt.
        ASSERT_EQ(requests.size(), 1u) << "one question per use";
        EXPECT_EQ(requests[0], "Authorise the request");
    }
}

TEST_F(AccessControlTest, DeviceStateDecidesAvailabilityWithoutAsking) {
    struct Case {
        const char* name;
        SecAccessControlCreateFlags flags;
        BiometryHardware hardware;
        bool enrolled;
        bool passcode;
        OSStatus status;
        std::size_t asked;
    };
    // Biometry-only keys fail without hardware or enrolment, passcode-only keys fail without a
    // passcode, and UserPresence is satisfied by enrolled biometry alone. Every case expected to
    // fail fails without a question being asked.
    const Case cases[] = {
        {"biometry-only without enrolment", kSecAccessControlBiometryAny, BiometryHardware::Face, false, true, -25291, 0},
        {"biometry-only without hardware", kSecAccessControlBiometryAny, BiometryHardware::None, false, true, -25291, 0},
        {"biometry-only with touch", kSecAccessControlBiometryAny, BiometryHardware::Touch, true, true, 0, 1},
        {"passcode-only without passcode", kSecAccessControlDevicePasscode, BiometryHardware::Face, true, false, -25291,
         0},
        {"user presence with biometry only", kSecAccessControlUserPresence, BiometryHardware::Face, true, false, 0, 1},
        {"user presence with nothing", kSecAccessControlUserPresence, BiometryHardware::None, false, false, -25291, 0},
    };
    auto& auth = Authenticator::shared();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device profile is reset before generation because generation needs a passcode; the
        // case's device state is applied only after the key exists.
        platform::testing::StandIns::restartDeviceProfile();
        // Each case gets its own label, since keys stored by earlier cases stay stored and would
        // otherwise match the lookup.
        std::string label = "key" + std::to_string(n++);
        SecKeyRef pub, priv;
        ASSERT_EQ(SecKeyGeneratePair(generationParameters(label, c.flags), &pub, &priv), 0);
        DeviceProfile::current().setBiometry(c.hardware, c.enrolled);
        DeviceProfile::current().setPasscodeSet(c.passcode);
        platform::testing::StandIns::restartAuthenticator();
        auth.setAuthenticationPoint(Point::Lookup);
        SecKeyRef key;
        EXPECT_EQ(lookup(label, "p", &key), c.status);
        // A count of 0 means the status was decided from device state alone, with no question put.
        EXPECT_EQ(auth.requests().size(), c.asked);
    }
}

TEST_F(AccessControlTest, UnprotectedKeysAndNonKeyItemsNeverAsk) {
    Authenticator::shared().setAuthenticationPoint(Point::Lookup);
    // Any question would be cancelled, so a lookup status of 0 shows that none was asked.
    Authenticator::shared().setDefaultAnswer(Answer::Cancel);
    SecKeyRef pub, priv;
    // No access control is given, so this key is unprotected; the size is an integer here.
    ASSERT_EQ(SecKeyGeneratePair(Value{{kSecAttrKeyType, kSecAttrKeyTypeEC},
                                       {kSecAttrKeySizeInBits, 256},
                                       {kSecPrivateKeyAttrs, Value{{kSecAttrLabel, "plain"}, {kSecAttrIsPermanent, true}}}},
                                 &pub, &priv),
              0);
    SecKeyRef key;
    EXPECT_EQ(lookup("plain", "p", &key), 0);
    EXPECT_EQ(signOnce(key), 0);
    // A protected key looked up without asking for a reference or data is not a use.
    ASSERT_EQ(SecKeyGeneratePair(generationParameters("guarded", kSecAccessControlUserPresence), &pub, &priv), 0);
    Value result;
    // Asking only for attributes of a protected key is not a use, so it succeeds without a
    // question.
    EXPECT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassKey}, {kSecAttrLabel, "guarded"},
                                        {kSecReturnAttributes, true}},
                                  &result),
              0);
    EXPECT_TRUE(Authenticator::shared().requests().empty());
}

TEST_F(AccessControlTest, AccessControlObjects) {
    // Starts at 1 so the next check shows that creation wrote 0.
    OSStatus error = 1;
    auto ac = SecAccessControlCreateWithFlags(kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly,
                                              kSecAccessControlPrivateKeyUsage | kSecAccessControlBiometryAny, &error);
    ASSERT_TRUE(ac);
    EXPECT_EQ(error, 0);
    // `flags()` gives the requested flags ORed into one value, pinned here as 0x40000002.
    EXPECT_EQ(ac->flags(), 0x40000002u);
    EXPECT_TRUE(ac->requiresAuthentication());
    // PrivateKeyUsage alone asks for no user check, so this object requires no authentication.
    EXPECT_FALSE(SecAccessControlCreateWithFlags(kSecAttrAccessibleWhenUnlocked, kSecAccessControlPrivateKeyUsage)
                     ->requiresAuthentication());
    // An unknown protection string gives null and sets `errSecParam`.
    EXPECT_FALSE(SecAccessControlCreateWithFlags("nope", kSecAccessControlUserPresence, &error));
    EXPECT_EQ(error, errSecParam);
    // A flag bit the function does not accept is refused the same way.
    EXPECT_FALSE(SecAccessControlCreateWithFlags(kSecAttrAccessibleWhenUnlocked, 1u << 8, &error));
    EXPECT_EQ(error, errSecParam);
}

TEST_F(AccessControlTest, GenerationStoresThePrivateKeyWithItsAttributes) {
    SecKeyRef pub, priv;
    ASSERT_EQ(SecKeyGeneratePair(generationParameters("L", kSecAccessControlBiometryAny), &pub, &priv), 0);
    ASSERT_TRUE(pub);
    ASSERT_TRUE(priv);
    EXPECT_TRUE(priv->isPrivate());
    EXPECT_FALSE(pub->isPrivate());
    Value result;
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassKey}, {kSecAttrLabel, "L"}, {kSecReturnAttributes, true}},
                                  &result),
              0);
    EXPECT_EQ(result.get(kSecAttrKeyClass), Value(kSecAttrKeyClassPrivate));
    EXPECT_EQ(result.get(kSecAttrKeyType), Value(kSecAttrKeyTypeEC));
    // The size was given as text but reads back as the integer 256.
    EXPECT_EQ(result.get(kSecAttrKeySizeInBits).integerValue(), 256);
    EXPECT_TRUE(result.get(kSecAttrIsPermanent).boolValue());
    auto ac = result.get(kSecAttrAccessControl).objectAs<SecAccessControl>();
    ASSERT_TRUE(ac);
    EXPECT_EQ(ac->flags(), kSecAccessControlBiometryAny);
    EXPECT_EQ(ac->protection(), kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly);
    // Only the private key was asked to be permanent.
    EXPECT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassKey}, {kSecAttrKeyClass, kSecAttrKeyClassPublic}}, &result),
              errSecItemNotFound);
}

TEST_F(AccessControlTest, GenerationParameterStatuses) {
    // Sizes are accepted as text or integers. EC takes 256 and 521 but not 300, and RSA takes 1024
    // but not 512, 1025 or 8192. The type must be one of the type constants, not "EC", and the
    // access control must be an object rather than a string.
    const struct {
        const char* name;
        Value parameters;
        OSStatus status;
    } cases[] = {
        {"EC", Value{{kSecAttrKeyType, kSecAttrKeyTypeEC}, {kSecAttrKeySizeInBits, "521"}}, 0},
        {"RSA size as text", Value{{kSecAttrKeyType, kSecAttrKeyTypeRSA}, {kSecAttrKeySizeInBits, "1024"}}, 0},
        {"plain EC text", Value{{kSecAttrKeyType, "EC"}, {kSecAttrKeySizeInBits, 256}}, errSecParam},
        {"no type", Value{{kSecAttrKeySizeInBits, 256}}, errSecParam},
        {"EC 300", Value{{kSecAttrKeyType, kSecAttrKeyTypeEC}, {kSecAttrKeySizeInBits, 300}}, errSecParam},
        {"EC without size", Value{{kSecAttrKeyType, kSecAttrKeyTypeEC}}, errSecParam},
        {"RSA 512", Value{{kSecAttrKeyType, kSecAttrKeyTypeRSA}, {kSecAttrKeySizeInBits, 512}}, errSecParam},
        {"RSA 8192", Value{{kSecAttrKeyType, kSecAttrKeyTypeRSA}, {kSecAttrKeySizeInBits, 8192}}, errSecParam},
        {"RSA 1025", Value{{kSecAttrKeyType, kSecAttrKeyTypeRSA}, {kSecAttrKeySizeInBits, 1025}}, errSecParam},
        {"size not digits", Value{{kSecAttrKeyType, kSecAttrKeyTypeEC}, {kSecAttrKeySizeInBits, "256bits"}}, errSecParam},
        {"unknown token", Value{{kSecAttrKeyType, kSecAttrKeyTypeEC}, {kSecAttrKeySizeInBits, 256}, {kSecAttrTokenID, "x"}},
         errSecParam},
        {"access control not an object",
         Value{{kSecAttrKeyType, kSecAttrKeyTypeEC}, {kSecAttrKeySizeInBits, 256},
               {kSecPrivateKeyAttrs, Value{{kSecAttrAccessControl, "akpu"}}}},
         errSecParam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecKeyRef pub, priv;
        EXPECT_EQ(SecKeyGeneratePair(c.parameters, &pub, &priv), c.status);
        // A private key is handed back exactly when the status is 0.
        EXPECT_EQ(priv != nullptr, c.status == 0);
    }
    // Keys that exist only while a passcode is set cannot be made without one.
    DeviceProfile::current().setPasscodeSet(false);
    SecKeyRef pub, priv;
    // The helper's protection needs a passcode, so with none set, generation gives
    // `errSecNotAvailable`.
    EXPECT_EQ(SecKeyGeneratePair(generationParameters("np", kSecAccessControlUserPresence), &pub, &priv),
              errSecNotAvailable);
}

TEST_F(AccessControlTest, SecureElementRules) {
    SecKeyRef pub, priv;
    // A device without a secure element refuses.
    EXPECT_EQ(SecKeyGeneratePair(generationParameters("se", kSecAccessControlPrivateKeyUsage | kSecAccessControlUserPresence,
                                                      true),
                                 &pub, &priv),
              errSecUnimplemented);
    // Only after the device reports a secure element do the size and type rules below come into
    // play.
    DeviceProfile::current().setSecureElement(true);
    // Only EC 256.
    Value p384 = generationParameters("se", kSecAccessControlPrivateKeyUsage, true);
    // Secure element keys must be EC 256: a size of 384 or an RSA type gives `errSecParam`.
    p384.set(kSecAttrKeySizeInBits, 384);
    EXPECT_EQ(SecKeyGeneratePair(p384, &pub, &priv), errSecParam);
    Value rsa = generationParameters("se", kSecAccessControlPrivateKeyUsage, true);
    rsa.set(kSecAttrKeyType, kSecAttrKeyTypeRSA);
    rsa.set(kSecAttrKeySizeInBits, 2048);
    EXPECT_EQ(SecKeyGeneratePair(rsa, &pub, &priv), errSecParam);

    ASSERT_EQ(SecKeyGeneratePair(generationParameters("se", kSecAccessControlPrivateKeyUsage | kSecAccessControlBiometryAny,
                                                      true),
                                 &pub, &priv),
              0);
    EXPECT_TRUE(priv->isSecureElement());
    // The private half of an element key has no external form, while the public half exports as 65
    // bytes.
    EXPECT_FALSE(SecKeyCopyExternalRepresentation(priv).has_value()) << "never exported";
    EXPECT_EQ(SecKeyCopyExternalRepresentation(pub)->size(), 65u);
    EXPECT_EQ(signOnce(priv), 0);

    // The restart resets the device profile as well, so the secure element is turned back on
    // before the stored key is looked up.
    env.restart();  // the stored key is still an element key after a new start
    DeviceProfile::current().setSecureElement(true);
    SecKeyRef key;
    ASSERT_EQ(lookup("se", "p", &key), 0);
    EXPECT_TRUE(key->isSecureElement());
    EXPECT_FALSE(SecKeyCopyExternalRepresentation(key).has_value());
    Value data;
    // Asking for the key's data fails and leaves the result absent.
    EXPECT_NE(SecItemCopyMatching(Value{{kSecClass, kSecClassKey}, {kSecAttrLabel, "se"}, {kSecReturnData, true}}, &data),
              errSecSuccess);
    EXPECT_TRUE(data.isAbsent());
    Value both;
    // Asking for data and a reference together succeeds, but the result holds only the reference.
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassKey}, {kSecAttrLabel, "se"}, {kSecReturnData, true},
                                        {kSecReturnRef, true}},
                                  &both),
              errSecSuccess);
    EXPECT_FALSE(both.contains(kSecValueData));
    EXPECT_TRUE(both.get(kSecValueRef).objectAs<SecKey>());
    Value attributes;
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassKey}, {kSecAttrLabel, "se"}, {kSecReturnAttributes, true}},
                                  &attributes),
              0);
    // The stored attributes keep the secure enclave token ID and the application tag given at
    // generation.
    EXPECT_EQ(attributes.get(kSecAttrTokenID), Value(kSecAttrTokenIDSecureEnclave));
    EXPECT_EQ(attributes.get(kSecAttrApplicationTag), Value("app.bundle.id"));
}
