#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Keystead/KeyPairAttributes.h"
#include "Keystead/KeyPairManager.h"
#include "Keystead/SigningManager.h"
#include "Keystead/Singleton.h"
#include "SigningManagerTestSupport.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/localauth/Authenticator.h"
#include "platform/security/SecItem.h"
#include "support/TestEnvironment.h"
#include "support/StandIns.h"

namespace {

using keystead::KeyPairAttributes;
using keystead::KeyPairManager;
using keystead::SigningManager;
using keystead::SigningRequest;
using namespace keystead_test;
using platform::device::BiometryHardware;
using platform::device::DeviceProfile;
using platform::foundation::Value;
using platform::localauth::Authenticator;
using Text = std::optional<std::string>;

// Sets all six fields, absent ones included, so each test states the whole record; the application
// tag is absent unless given.
std::shared_ptr<KeyPairAttributes> record(Text type, Text size, Text storage, Text authentication, Text label,
                                          Text tag = std::nullopt) {
    auto r = std::make_shared<KeyPairAttributes>();
    r->setKeyType(type);
    r->setKeySize(size);
    r->setKeyStorageType(storage);
    r->setKeyAuthenticationType(authentication);
    r->setKeyLabel(label);
    r->setKeyApplicationTag(tag);
    return r;
}

// These defaults are what a timed-out wait returns, so a hang fails the status and call-count
// checks instead of blocking the run.
struct Outcome {
    std::int32_t status = 1;
    int calls = 0;
    bool onBackgroundThread = false;
};

// Starts a generation and waits (bounded, real time) for its completion and for every task it
// started to end, so that a second call of the completion would be seen.
Outcome generateAndWait(const std::shared_ptr<KeyPairManager>& manager, const std::shared_ptr<KeyPairAttributes>& attributes) {
    // The counter and the promise are shared pointers captured by value, so the completion keeps
    // them alive even if it runs after this function returns.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<std::pair<std::int32_t, std::thread::id>>>();
    manager->generateKeyPair(attributes, [calls, promise](std::int32_t status) {
        // Only the first call sets the promise, because a second set_value would throw
        // std::future_error; the counter still records every call.
        if (calls->fetch_add(1) == 0) promise->set_value({status, std::this_thread::get_id()});
    });
    auto future = promise->get_future();
    Outcome outcome;
    // A completion that never arrives within 60 seconds leaves the default Outcome.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return outcome;
    const auto [status, thread] = future.get();
    // Waits up to 30 for the background queue to finish, so a late second completion is already in
    // the counter when it is read.
    platform::foundation::DispatchQueue::waitForBackgroundWork(30);
    outcome.status = status;
    outcome.calls = calls->load();
    // True when the completion ran on a thread other than the test's, which shows it was reported
    // from the background.
    outcome.onBackgroundThread = thread != std::this_thread::get_id();
    return outcome;
}

// The stored private key under a label, with its attributes.
Value storedPrivateKey(const std::string& label) {
    // Asks for one private key with this label and requests both its attributes and its reference,
    // so the result is a dictionary holding the label, the tag and kSecValueRef.
    Value query;
    query.set(sec::kSecClass, sec::kSecClassKey);
    query.set(sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPrivate);
    query.set(sec::kSecAttrLabel, label);
    query.set(sec::kSecReturnAttributes, true);
    query.set(sec::kSecReturnRef, true);
    Value result;
    // Any failure, not found included, yields an empty Value, which the tests read with isAbsent.
    if (sec::SecItemCopyMatching(query, &result) != sec::errSecSuccess) return Value();
    return result;
}

// Every public-key item under an application tag, of either key type.
std::size_t publicItemsUnder(const std::string& tag) {
    std::size_t count = 0;
    // Each key type is queried separately and the counts are summed, so an item stored under the
    // other key type is still counted.
    for (const auto& type : {sec::kSecAttrKeyTypeEC, sec::kSecAttrKeyTypeRSA}) {
        Value query;
        query.set(sec::kSecClass, sec::kSecClassKey);
        query.set(sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPublic);
        query.set(sec::kSecAttrKeyType, type);
        query.set(sec::kSecAttrApplicationTag, tag);
        query.set(sec::kSecReturnRef, true);
        query.set(sec::kSecMatchLimit, sec::kSecMatchLimitAll);
        Value result;
        // With a match limit of all, the result may be an array or a single item; a single item
        // counts as one.
        if (sec::SecItemCopyMatching(query, &result) == sec::errSecSuccess) count += result.isArray() ? result.size() : 1;
    }
    return count;
}

class KeyPairManagerTest : public orvella::testing::FreshTest {
protected:
    void SetUp() override {
        platform::testing::StandIns::restartAuthenticator();
        DeviceProfile::current().setBiometry(BiometryHardware::Face, true);
        DeviceProfile::current().setPasscodeSet(true);
    }
};

// ---- Generation routes -------------------------------------------------------------------------

struct RouteCase {
    // what names the case in SCOPED_TRACE; the four texts fill the record, and status is the
    // expected completion status.
    const char* what;
    Text type, size, storage, authentication;
    bool secureElementDevice;
    std::int32_t status;
    // Expected on success:
    bool secureElementKey;
    // Expected access-control flags of the stored private key, compared as plain values.
    sec::SecAccessControlCreateFlags flags;
    bool privateTag;               // the private key carries the application tag
    std::string platformType;      // of the generated key
    // Expected key size in bits as the platform reports it, and the platform key type in the field
    // above.
    int bits;
    std::size_t publicLength;      // bytes of the public key found under the label (0: not found)
};

TEST_F(KeyPairManagerTest, GenerationRoutesPerRecord) {
    // EC public lengths are uncompressed points, one prefix byte plus two coordinates: 1+2*32=65
    // for 256, 1+2*48=97 for 384 and 1+2*66=133 for 521. RSA lengths are PKCS#1 DER, about the
    // modulus bytes plus headers: 128+12=140 for 1024 and 256+14=270 for 2048. Storage texts are
    // matched exactly, so "hardware" fails; a Hardware record on a device without a secure element
    // gives errSecUnimplemented.
    const RouteCase cases[] = {
        {"secure enclave", "EC", "256", "Hardware", "BiometricOnly", true, 0, true, 0x40000000 | 2, true, sec::kSecAttrKeyTypeEC, 256, 65},
        {"secure enclave default", "EC", "256", "Hardware", "DefualtAuthentication", true, 0, true, 0x40000000 | 1, true, sec::kSecAttrKeyTypeEC, 256, 65},
        {"keychain EC passcode", "EC", "384", "Software", "PasscodeOnly", false, 0, false, 16, false, sec::kSecAttrKeyTypeEC, 384, 97},
        {"keychain EC default", "EC", "521", "Software", "DefualtAuthentication", true, 0, false, 1, false, sec::kSecAttrKeyTypeEC, 521, 133},
        {"keychain EC unknown auth", "EC", "256", "Software", "FaceOnly", false, 0, false, 1, false, sec::kSecAttrKeyTypeEC, 256, 65},
        {"RSA", "RSA", "2048", "Software", "DefualtAuthentication", false, 0, false, 1, false, sec::kSecAttrKeyTypeRSA, 2048, 270},
        {"RSA ignores storage", "RSA", "1024", "Hardware", "BiometricOnly", true, 0, false, 2, false, sec::kSecAttrKeyTypeRSA, 1024, 140},
        {"RSA without auth", "RSA", "1024", "None", std::nullopt, false, 0, false, 1, false, sec::kSecAttrKeyTypeRSA, 1024, 140},
        // Any type but "EC" takes the RSA route; the public key is then saved as an EC item,
        // which the same manager still finds because it searches for EC items too.
        {"absent type", std::nullopt, "1024", "Software", "PasscodeOnly", false, 0, false, 16, false, sec::kSecAttrKeyTypeRSA, 1024, 140},
        {"ECDSA type", "ECDSA", "1024", "Hardware", "DefualtAuthentication", false, 0, false, 1, false, sec::kSecAttrKeyTypeRSA, 1024, 140},
        {"secure enclave missing", "EC", "256", "Hardware", "BiometricOnly", false, sec::errSecUnimplemented, false, 0, false, "", 0, 0},
        {"secure enclave P-384", "EC", "384", "Hardware", "BiometricOnly", true, sec::errSecParam, false, 0, false, "", 0, 0},
        {"EC size 300", "EC", "300", "Software", "BiometricOnly", false, sec::errSecParam, false, 0, false, "", 0, 0},
        {"storage None", "EC", "256", "None", "BiometricOnly", false, sec::errSecParam, false, 0, false, "", 0, 0},
        {"storage absent", "EC", "256", std::nullopt, "BiometricOnly", false, sec::errSecParam, false, 0, false, "", 0, 0},
        {"storage lower case", "EC", "256", "hardware", "BiometricOnly", true, sec::errSecParam, false, 0, false, "", 0, 0},
        {"no size", "EC", std::nullopt, "Software", "BiometricOnly", false, sec::errSecParam, false, 0, false, "", 0, 0},
    };
    // n makes each case's label unique, so items left by earlier cases cannot match this case's
    // lookups.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the generation, because the Hardware route depends on it.
        DeviceProfile::current().setSecureElement(c.secureElementDevice);
        const std::string label = "user-1device-" + std::to_string(n++);
        // Every case uses the same tag; only Secure Enclave keys carry it on the private key,
        // while the public key is saved under the label.
        const std::string tag = "org.example.host";
        // A new manager per case, so no key or record from an earlier case is carried over.
        auto manager = std::make_shared<KeyPairManager>();
        auto attributes = record(c.type, c.size, c.storage, c.authentication, label, tag);

        // Generation output goes to stdout and is captured to check which lines were written.
        testing::internal::CaptureStdout();
        const Outcome outcome = generateAndWait(manager, attributes);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onBackgroundThread);
        EXPECT_EQ(outcome.status, c.status);
        // The shared Singleton keeps the last requested size whether or not generation succeeded;
        // this is checked only when the case has a size.
        if (c.size) { EXPECT_EQ(keystead::Singleton::sharedInstance()->keySize(), *c.size); }  // also when it failed

        const Value stored = storedPrivateKey(label);
        // On failure nothing is stored under the label, neither the private nor the public key,
        // and the manager holds no public key.
        if (c.status != 0) {
            EXPECT_TRUE(stored.isAbsent());
            EXPECT_EQ(manager->publicKey(), nullptr);
            EXPECT_EQ(publicItemsUnder(label), 0u);
            // Only a refused platform generation writes the failure line.
            if (c.status != sec::errSecParam || c.what == std::string("secure enclave P-384") ||
                c.what == std::string("EC size 300")) {
                EXPECT_EQ(output, "Failed to generate key pairs\n");
            } else {
                EXPECT_EQ(output, "");
            }
            continue;
        }
        // The description is printed on failure to show what the query returned.
        ASSERT_TRUE(stored.isDictionary()) << stored.description();
        auto key = stored.get(sec::kSecValueRef).objectAs<sec::SecKey>();
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->isSecureElement(), c.secureElementKey);
        EXPECT_EQ(key->keyType(), c.platformType);
        EXPECT_EQ(key->sizeInBits(), c.bits);
        ASSERT_NE(key->accessControl(), nullptr);
        // Compared with the case's flags, which differ by route and by authentication text.
        EXPECT_EQ(key->accessControl()->flags(), c.flags);
        // Every route stores its key with the same protection class, whatever the authentication
        // type.
        EXPECT_EQ(key->accessControl()->protection(), sec::kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly);
        EXPECT_EQ(stored.get(sec::kSecAttrLabel).stringValue(), label);
        // Only the two Secure Enclave cases expect the tag on the private key.
        if (c.privateTag) {
            EXPECT_EQ(stored.get(sec::kSecAttrApplicationTag).stringValue(), tag);
        } else {
            EXPECT_TRUE(stored.get(sec::kSecAttrApplicationTag).isAbsent()) << stored.description();
        }
        // Secure Enclave keys never export.
        EXPECT_EQ(sec::SecKeyCopyExternalRepresentation(key).has_value(), !c.secureElementKey);

        // The success lines name both keys without their material.
        EXPECT_EQ(output.rfind("Private key: ", 0), 0u) << output;
        // Both lines must be present: the private key line first, then the public key line.
        EXPECT_NE(output.find("\nPublic key: "), std::string::npos) << output;
        const auto publicBytes = sec::SecKeyCopyExternalRepresentation(manager->publicKey());
        ASSERT_TRUE(publicBytes.has_value());
        // Searches for the hex of public key bytes 1 to 16; byte 0 is skipped because it is the
        // fixed format prefix shared by all keys of a type, so a hit means key material was
        // printed.
        EXPECT_EQ(output.find(toHex(Bytes(publicBytes->begin() + 1, publicBytes->begin() + 17))), std::string::npos);

        // The public key is saved under application tag = label, exactly once.
        EXPECT_EQ(publicItemsUnder(label), 1u);
        // A successful lookup writes one line ending in status 0.
        testing::internal::CaptureStdout();
        const auto found = manager->getPublicKeyWithKeyTag(label);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Public Key retrived  0\n");
        ASSERT_TRUE(found.has_value());
        // The saved public key has the same bytes as the export of the key the manager holds.
        EXPECT_EQ(*found, *publicBytes);
        // EC keys export as an uncompressed point starting with 0x04, with a length fixed by the
        // curve.
        if (c.platformType == sec::kSecAttrKeyTypeEC) {
            EXPECT_EQ(found->size(), c.publicLength);
            EXPECT_EQ(found->front(), 0x04);
        } else {
            // The DER length can differ from the expected one by a byte or two with the integer
            // encodings, so RSA lengths are compared within 2.
            EXPECT_NEAR(static_cast<double>(found->size()), static_cast<double>(c.publicLength), 2.0);
            EXPECT_EQ(found->front(), 0x30);  // PKCS#1 RSAPublicKey
        }
    }
}

TEST_F(KeyPairManagerTest, RecordsWithoutAUsableRouteReportOnceOnTheQueue) {
    // Each record lacks one thing a route needs: the record itself, a usable storage, a label, the
    // Secure Enclave's tag, or a size.
    const std::shared_ptr<KeyPairAttributes> cases[] = {
        nullptr,
        record("EC", "256", "None", "BiometricOnly", "L"),
        record("EC", "256", "Software", "BiometricOnly", std::nullopt),  // no label: could never be found
        record("EC", "256", "Hardware", "BiometricOnly", "L", std::nullopt),  // Secure Enclave needs its tag
        record("RSA", std::nullopt, "Software", "BiometricOnly", "L"),
    };
    // The device has a secure element, so the Hardware record fails for its missing tag, not for
    // the device.
    DeviceProfile::current().setSecureElement(true);
    for (const auto& attributes : cases) {
        auto manager = std::make_shared<KeyPairManager>();
        const Outcome outcome = generateAndWait(manager, attributes);
        // Every such record reports errSecParam, once and from the background.
        EXPECT_EQ(outcome.status, sec::errSecParam);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onBackgroundThread);
    }
    // None of the records with label "L" left a private key behind.
    EXPECT_TRUE(storedPrivateKey("L").isAbsent());
}

TEST_F(KeyPairManagerTest, LocalAuthenticationRoutePassesTheChecksStatus) {
    struct Case {
        const char* what;
        bool enrolled;
        std::optional<Authenticator::Answer> answer;
        std::int32_t status;
        bool prompted;
    };
    // The authenticator's answer maps to the completion status: Succeed 0, Cancel
    // errSecUserCanceled, Fail errSecAuthFailed, NotAvailable errSecNotAvailable.
    const Case cases[] = {
        {"authenticated", true, Authenticator::Answer::Succeed, 0, true},
        {"cancelled", true, Authenticator::Answer::Cancel, sec::errSecUserCanceled, true},
        {"failed", true, Authenticator::Answer::Fail, sec::errSecAuthFailed, true},
        {"not available", true, Authenticator::Answer::NotAvailable, sec::errSecNotAvailable, true},
        {"no biometrics enrolled", false, std::nullopt, sec::errSecNotAvailable, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::testing::StandIns::restartAuthenticator();
        // Without enrolled biometry the route fails with errSecNotAvailable before any prompt, so
        // that case queues no answer.
        DeviceProfile::current().setBiometry(BiometryHardware::Touch, c.enrolled);
        // One answer is queued for the single prompt the route makes.
        if (c.answer) Authenticator::shared().queueAnswers({*c.answer});
        const std::string label = "local-" + std::to_string(n++);
        auto manager = std::make_shared<KeyPairManager>();
        const Outcome outcome =
            generateAndWait(manager, record("EC", "256", "SoftwareLocalAuthentication", "BiometricOnly", label));
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onBackgroundThread);
        // requests holds the reason text of each prompt the authenticator received.
        const auto asked = Authenticator::shared().requests();
        EXPECT_EQ(!asked.empty(), c.prompted);
        // This route asks with the reason "test".
        if (c.prompted) { EXPECT_EQ(asked.front(), "test"); }
        // A key pair is stored, with its public key saved once, only when the check passed.
        EXPECT_EQ(storedPrivateKey(label).isAbsent(), c.status != 0);
        EXPECT_EQ(publicItemsUnder(label), c.status == 0 ? 1u : 0u);
    }
}

// A manager reused after a refused generation must not save its earlier public key under the
// new label.
TEST_F(KeyPairManagerTest, FailedGenerationLeavesNoStaleKey) {
    auto manager = std::make_shared<KeyPairManager>();
    ASSERT_EQ(generateAndWait(manager, record("EC", "256", "Software", "BiometricOnly", "first")).status, 0);
    ASSERT_NE(manager->publicKey(), nullptr);
    // Removing the secure element makes the second, Hardware generation fail at the platform with
    // errSecUnimplemented.
    DeviceProfile::current().setSecureElement(false);
    EXPECT_EQ(generateAndWait(manager, record("EC", "256", "Hardware", "BiometricOnly", "second", "tag")).status,
              sec::errSecUnimplemented);
    // The failed run clears the public key kept from the first run, so nothing is saved under
    // "second".
    EXPECT_EQ(manager->publicKey(), nullptr);
    EXPECT_EQ(publicItemsUnder("second"), 0u);
    // The first key's public item is left in place.
    EXPECT_EQ(publicItemsUnder("first"), 1u);
}

TEST_F(KeyPairManagerTest, AuthenticationFlagsAndKeyTypes) {
    KeyPairManager manager;
    // Only the exact texts map to their own flags; "DefaultAuthentication", "biometricOnly", ""
    // and absent all fall back to the DefualtAuthentication value, 1.
    const std::pair<Text, sec::SecAccessControlCreateFlags> flags[] = {
        {"DefualtAuthentication", 1}, {"BiometricOnly", 2},     {"PasscodeOnly", 16},
        {std::nullopt, 1},            {"DefaultAuthentication", 1}, {"biometricOnly", 1}, {"", 1},
    };
    for (const auto& [type, flag] : flags) {
        EXPECT_EQ(manager.getAuthenticationTypeWithKeypairAttributes(record("EC", "256", "Software", type, "L")), flag)
            << type.value_or("(absent)");
    }
    // A null record gives the same fallback.
    EXPECT_EQ(manager.getAuthenticationTypeWithKeypairAttributes(nullptr), 1u);
    // Before any record is used, the manager searches for EC keys.
    EXPECT_EQ(manager.getKeyType(), sec::kSecAttrKeyTypeEC);  // no record yet
}

// ---- Saving the public key ---------------------------------------------------------------------

TEST_F(KeyPairManagerTest, SavingTwiceLeavesOneItemHoldingTheLatestKey) {
    // Two separate key pairs of the same type and size, so replacing one with the other can be
    // seen in the exported bytes.
    const auto first = makeKeyPair(sec::kSecAttrKeyTypeEC, 256);
    const auto second = makeKeyPair(sec::kSecAttrKeyTypeEC, 256);
    KeyPairManager manager;
    manager.savePublicKeyWithKeyTag("tag", first.publicKey);
    // Saving under a tag deletes any item there before adding, so saving twice leaves one item.
    manager.savePublicKeyWithKeyTag("tag", first.publicKey);  // duplicate: deleted and added again
    EXPECT_EQ(publicItemsUnder("tag"), 1u);
    EXPECT_EQ(manager.getPublicKeyWithKeyTag("tag"), sec::SecKeyCopyExternalRepresentation(first.publicKey));
    manager.savePublicKeyWithKeyTag("tag", second.publicKey);  // another key under the same tag replaces it
    EXPECT_EQ(publicItemsUnder("tag"), 1u);
    EXPECT_EQ(manager.getPublicKeyWithKeyTag("tag"), sec::SecKeyCopyExternalRepresentation(second.publicKey));
    // A null key adds no item under the tag.
    manager.savePublicKeyWithKeyTag("empty", nullptr);  // stores nothing
    EXPECT_EQ(publicItemsUnder("empty"), 0u);
}

// ---- Lookups and deletions ---------------------------------------------------------------------

TEST_F(KeyPairManagerTest, LookupsReportTheirOutcome) {
    auto ecManager = std::make_shared<KeyPairManager>();
    ASSERT_EQ(generateAndWait(ecManager, record("EC", "256", "Software", "BiometricOnly", "ec-label")).status, 0);
    auto rsaManager = std::make_shared<KeyPairManager>();
    ASSERT_EQ(generateAndWait(rsaManager, record("RSA", "1024", "Software", "BiometricOnly", "rsa-label")).status, 0);

    // A manager with no record searches for EC public keys only.
    KeyPairManager fresh;  // searches for EC public keys
    testing::internal::CaptureStdout();
    EXPECT_EQ(fresh.getPublicKeyWithKeyTag("missing"), std::nullopt);
    // The RSA public key under rsa-label is missed by an EC search, whether the manager is new or
    // generated an EC key.
    EXPECT_EQ(fresh.getPublicKeyWithKeyTag("rsa-label"), std::nullopt);
    EXPECT_EQ(ecManager->getPublicKeyWithKeyTag("rsa-label"), std::nullopt);
    // A lookup that finds nothing writes no line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fresh.getPublicKeyWithKeyTag("ec-label").has_value());
    // The RSA manager's last record was RSA, so it searches for RSA items and finds its key.
    EXPECT_TRUE(rsaManager->getPublicKeyWithKeyTag("rsa-label").has_value());

    struct Case {
        const char* label;
        std::int32_t status;
    };
    // Private-key lookups find keys of either type by label, whatever key type the manager
    // searches for public keys; an empty prompt text is passed.
    for (const Case& c : {Case{"ec-label", 0}, Case{"rsa-label", 0}, Case{"missing", sec::errSecItemNotFound}}) {
        auto response = fresh.getPrivateKeyWithKeyTag(c.label, "");
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->getStatus(), c.status) << c.label;
        EXPECT_EQ(response->getSecKeyReference() != nullptr, c.status == 0) << c.label;
        // A lookup response never carries signed data.
        EXPECT_EQ(response->signedData(), std::nullopt);
        if (c.status == 0) { EXPECT_TRUE(response->getSecKeyReference()->isPrivate()); }
    }
}

TEST_F(KeyPairManagerTest, DeletionsByLabelAndKeyType) {
    auto ec = std::make_shared<KeyPairManager>();
    ASSERT_EQ(generateAndWait(ec, record("EC", "256", "Software", "BiometricOnly", "L")).status, 0);
    // A manager that generated nothing can still delete by label.
    KeyPairManager other;
    testing::internal::CaptureStdout();
    other.deleteKeyPairWithKeyTag("L", "EC");
    // The public key is deleted and reported first, then the private key.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Public key is deleted\nPrivate key is deleted\n");
    EXPECT_EQ(publicItemsUnder("L"), 0u);
    EXPECT_EQ(other.getPrivateKeyWithKeyTag("L", "")->getStatus(), sec::errSecItemNotFound);
    testing::internal::CaptureStdout();
    // With both keys already gone, neither line is written.
    other.deleteKeyPairWithKeyTag("L", "EC");  // nothing left: nothing written
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // An RSA public key goes only when the key type says "RSA"; the private key goes anyway.
    struct Case {
        const char* keyType;
        std::size_t publicLeft;
    };
    int n = 0;
    // Only the exact text "RSA" removes an RSA public key; "EC" and "ecdsa" leave it and delete
    // only the private key.
    for (const Case& c : {Case{"EC", 1}, Case{"ecdsa", 1}, Case{"RSA", 0}}) {
        const std::string label = "rsa-" + std::to_string(n++);
        auto rsa = std::make_shared<KeyPairManager>();
        ASSERT_EQ(generateAndWait(rsa, record("RSA", "1024", "Software", "BiometricOnly", label)).status, 0);
        testing::internal::CaptureStdout();
        other.deleteKeyPairWithKeyTag(label, c.keyType);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(publicItemsUnder(label), c.publicLeft) << c.keyType;
        // The public-key line appears only when a public item was removed.
        EXPECT_EQ(output, c.publicLeft ? "Private key is deleted\n" : "Public key is deleted\nPrivate key is deleted\n");
        EXPECT_EQ(other.getPrivateKeyWithKeyTag(label, "")->getStatus(), sec::errSecItemNotFound);
    }
}

// ---- Statuses of the authenticator pass through unchanged --------------------------------------

TEST_F(KeyPairManagerTest, AuthenticatorStatusesPassThroughLookupAndSignature) {
    auto manager = std::make_shared<KeyPairManager>();
    // The key must have been generated under DefualtAuthentication.
    ASSERT_EQ(generateAndWait(manager, record("EC", "256", "Software", "DefualtAuthentication", "L")).status, 0);
    struct Case {
        Authenticator::Answer answer;
        std::int32_t status;
    };
    const Case cases[] = {
        {Authenticator::Answer::Succeed, 0},
        {Authenticator::Answer::Cancel, sec::errSecUserCanceled},
        {Authenticator::Answer::Fail, sec::errSecAuthFailed},
        {Authenticator::Answer::NotAvailable, sec::errSecNotAvailable},
    };
    SigningManager signer;
    // The SHA-256 digest of a fixed document, reused by every signing case.
    const Bytes digest = signer.getSHA256WithBytesData(textBytes("<AuthorisationData/>"));
    for (const auto& c : cases) {
        // At the lookup.
        platform::testing::StandIns::restartAuthenticator();
        // At the Lookup point the authenticator prompts during the private-key lookup, using the
        // reason text passed to it.
        Authenticator::shared().setAuthenticationPoint(Authenticator::AuthenticationPoint::Lookup);
        Authenticator::shared().queueAnswers({c.answer});
        auto lookup = manager->getPrivateKeyWithKeyTag("L", "Confirm the signature");
        EXPECT_EQ(lookup->getStatus(), c.status);
        EXPECT_EQ(lookup->getSecKeyReference() != nullptr, c.status == 0);
        ASSERT_FALSE(Authenticator::shared().requests().empty());
        EXPECT_EQ(Authenticator::shared().requests().front(), "Confirm the signature");

        // At the signature.
        platform::testing::StandIns::restartAuthenticator();
        // At the Signing point the prompt moves to the signature.
        Authenticator::shared().setAuthenticationPoint(Authenticator::AuthenticationPoint::Signing);
        // This lookup runs before the answer is queued, so it must return a key without consuming
        // an answer.
        auto key = manager->getPrivateKeyWithKeyTag("L", "")->getSecKeyReference();
        ASSERT_NE(key, nullptr);
        Authenticator::shared().queueAnswers({c.answer});
        auto request = std::make_shared<SigningRequest>();
        request->setPrivateKeyWithAPrivateKey(key);
        request->setDigestWithADigest(digest);
        // Key type and digest algorithm are passed as texts, as in the records.
        request->setKeyTypeWithAKeyType("EC");
        request->setDigestAlgorithmWithADigestAlgoritm("SHA256");
        auto signed_ = signer.signDataWithASigningRequest(request);
        EXPECT_EQ(signed_->getStatus(), c.status);
        // Signed data is present only when the signature succeeded.
        EXPECT_EQ(signed_->getSigendData().empty(), c.status != 0);
        // A signing response carries no key reference, even on success.
        EXPECT_EQ(signed_->getSecKeyReference(), nullptr);
    }
}

// The registration flow continues inside the completion: it looks both keys up and signs there.
TEST_F(KeyPairManagerTest, KeysCanBeUsedInsideTheCompletion) {
    auto manager = std::make_shared<KeyPairManager>();
    auto attributes = record("EC", "256", "Software", "BiometricOnly", "L");
    std::promise<bool> done;
    // The completion captures the manager's shared pointer, so the manager lives until the
    // completion ends; done is used by reference while the test waits on it.
    manager->generateKeyPair(attributes, [manager, &done](std::int32_t status) {
        auto publicKey = manager->getPublicKeyWithKeyTag("L");
        auto privateKey = manager->getPrivateKeyWithKeyTag("L", "");
        // 65 bytes is the uncompressed P-256 public key, which shows the public key was already
        // saved when the completion ran.
        done.set_value(status == 0 && publicKey && publicKey->size() == 65 && privateKey->getStatus() == 0);
    });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

}  // namespace

// A manager released right after the call, whether a shared pointer owned it or not: the
// generation still finishes, saves the public key under the label and reports once, and
// touches no freed memory (the sanitizer build checks that).
TEST_F(KeyPairManagerTest, GenerationOutlivesItsManager) {
    struct Case {
        const char* what;
        bool shared;
        Text storage;
    };
    // One shared owner and three unique owners, the latter covering the keychain, Secure Enclave
    // and local-authentication routes.
    const Case cases[] = {
        {"shared keychain EC", true, "Software"},
        {"unshared keychain EC", false, "Software"},
        {"unshared secure enclave", false, "Hardware"},
        {"unshared local authentication", false, "SoftwareLocalAuthentication"},
    };
    // Enables the Hardware case; the tag it needs is set in the record.
    DeviceProfile::current().setSecureElement(true);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::testing::StandIns::restartAuthenticator();
        // The local-authentication case consumes this Succeed answer.
        Authenticator::shared().queueAnswers({Authenticator::Answer::Succeed});
        const std::string label = "released-" + std::to_string(n++);
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto promise = std::make_shared<std::promise<std::int32_t>>();
        auto completion = [calls, promise](std::int32_t status) {
            if (calls->fetch_add(1) == 0) promise->set_value(status);
        };
        // Only the storage text differs between cases.
        auto attributes = record("EC", "256", c.storage, "BiometricOnly", label, "org.example.host");
        // Either way the manager is destroyed at the closing brace, right after generateKeyPair
        // returns and before the generation ends.
        if (c.shared) {
            auto manager = std::make_shared<KeyPairManager>();
            manager->generateKeyPair(attributes, completion);
        } else {
            auto manager = std::make_unique<KeyPairManager>();
            manager->generateKeyPair(attributes, completion);
        }
        auto future = promise->get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        // Draining background work first means a second completion would already be counted.
        platform::foundation::DispatchQueue::waitForBackgroundWork(30);
        EXPECT_EQ(future.get(), 0);
        EXPECT_EQ(calls->load(), 1);
        EXPECT_TRUE(storedPrivateKey(label).isDictionary());
        EXPECT_EQ(publicItemsUnder(label), 1u);
        // A separate manager with no record searches for EC keys, so it finds the P-256 key saved
        // by the released one.
        KeyPairManager lookup;
        const auto found = lookup.getPublicKeyWithKeyTag(label);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->size(), 65u);
    }
}
