/*
 * Generates device key pairs, saves and looks up their public keys, and deletes them through the
 * keychain item interface. generateKeyPair records the attributes, then routes by key type and,
 * for EC, by storage kind. Every route ends in generate, which builds the access control and
 * generation parameters and runs the generation on the global queue. The resulting keys go into a
 * mutex-guarded shared State, so a generation can finish after the manager is released. Its
 * completion, called with generated true, saves the public key under the label as its application
 * tag. Errors before generation are reported on the same queue with generated false, so the caller
 * always hears back asynchronously.
 */
#include "Keystead/KeyPairManager.h"

#include <iostream>
#include <sstream>

#include "Keystead/Singleton.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecItem.h"
#include "platform/security/SecurityTypes.h"

namespace keystead {

namespace sec = platform::security;
using platform::foundation::DispatchQueue;
using platform::foundation::Value;

namespace {

// One diagnostic line, written whole so that lines of concurrent generations do not mix.
void printLine(const std::string& line) {
    std::ostringstream out;
    out << line << '\n';
    std::cout << out.str() << std::flush;
}

// Runs the callback with a status on the global queue, where every generation reports.
void reportOnBackground(std::function<void(std::int32_t, bool)> callback, std::int32_t status) {
    // The callback gets generated = false, so a routeDone receiving it only reports the status and
    // never saves a key.
    DispatchQueue::global().async([callback = std::move(callback), status] {
        if (callback) callback(status, false);
    });
}

// The platform key type of the public-key items that a manager with this remembered record
// saves and looks up.
std::string keyTypeFor(const std::shared_ptr<KeyPairAttributes>& record) {
    // Only the exact text "RSA" selects RSA. An absent record, an absent type or any other text,
    // "EC" included, selects EC.
    if (record && record->keyType() == std::optional<std::string>(KeyPairAttributes::KeyType::RSA))
        return sec::kSecAttrKeyTypeRSA;
    return sec::kSecAttrKeyTypeEC;
}

// Adds the public key under the tag, replacing what sits there. Silent.
void savePublicKeyItem(const std::string& keyType, const std::string& keyTag, const sec::SecKeyRef& publicKey) {
    if (!publicKey) return;  // nothing to store
    Value identity;
    identity.set(sec::kSecClass, sec::kSecClassKey);
    identity.set(sec::kSecAttrKeyType, keyType);
    identity.set(sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPublic);
    identity.set(sec::kSecAttrApplicationTag, keyTag);

    // identity doubles as the delete query. item adds the key reference and the return flag, whose
    // data lands in result and is not used.
    Value item = identity;
    item.set(sec::kSecValueRef, publicKey);
    item.set(sec::kSecAttrIsPermanent, true);
    item.set(sec::kSecReturnData, true);

    // Replace whatever public key of this type sits under the tag, not only an item holding
    // this very key: the keychain tells keys apart by their material, so a stale key left under
    // the tag would otherwise be found first and stand in for the new one.
    sec::SecItemDelete(identity);
    Value result;
    // If the add still meets a duplicate, the item is deleted and added once more, and the outcome
    // of that second add is ignored.
    if (sec::SecItemAdd(item, &result) == sec::errSecDuplicateItem) {
        sec::SecItemDelete(identity);
        Value second;
        sec::SecItemAdd(item, &second);
    }
}

}  // namespace

// Each accessor locks the same mutex that the generation task takes when it stores the keys, so a
// read sees either the old or the new key, never a mix.
sec::SecKeyRef KeyPairManager::publicKey() const {
    std::lock_guard lock(state_->mutex);
    return state_->publicKey;
}

void KeyPairManager::setPublicKey(sec::SecKeyRef key) {
    std::lock_guard lock(state_->mutex);
    state_->publicKey = std::move(key);
}

sec::SecKeyRef KeyPairManager::privateKey() const {
    std::lock_guard lock(state_->mutex);
    return state_->privateKey;
}

void KeyPairManager::setPrivateKey(sec::SecKeyRef key) {
    std::lock_guard lock(state_->mutex);
    state_->privateKey = std::move(key);
}

std::shared_ptr<KeyPairAttributes> KeyPairManager::selectedKeyPairAttribute() const {
    std::lock_guard lock(state_->mutex);
    return state_->selectedKeyPairAttribute;
}

void KeyPairManager::setSelectedKeyPairAttribute(std::shared_ptr<KeyPairAttributes> attributes) {
    std::lock_guard lock(state_->mutex);
    state_->selectedKeyPairAttribute = std::move(attributes);
}

void KeyPairManager::generateKeyPair(std::shared_ptr<KeyPairAttributes> attributes, Completion completionHandler) {
    // The handler is boxed once so that every copy of finish shares it, and an empty handler is
    // skipped rather than called.
    auto completion = std::make_shared<Completion>(std::move(completionHandler));
    auto finish = [completion](std::int32_t status) {
        if (*completion) (*completion)(status);
    };
    if (!attributes) {
        // Null attributes end here with errSecParam, before the selected attribute or the
        // singleton's key size is touched.
        reportOnBackground([finish](std::int32_t status, bool) { finish(status); }, sec::errSecParam);
        return;
    }
    // routeDone reads the selected record back from the shared state when the generation ends, so
    // a later generateKeyPair that runs before then decides the key type used for saving.
    setSelectedKeyPairAttribute(attributes);
    if (auto size = attributes->keySize()) Singleton::sharedInstance()->setKeySize(*size);

    // Everything after the call returns works on the shared state, never on the manager, which
    // its owner may release at once.
    const std::string label = attributes->keyLabel().value_or(std::string{});
    // generated is true only from the generation task, which runs only when a label is present, so
    // the empty-label fallback is never used to save.
    StatusCallback routeDone = [state = state_, label, finish](std::int32_t status, bool generated) {
        if (generated) {
            std::shared_ptr<KeyPairAttributes> record;
            sec::SecKeyRef key;
            {
                std::lock_guard lock(state->mutex);
                record = state->selectedKeyPairAttribute;
                key = state->publicKey;
            }
            // After a failed generation the stored public key is null, and savePublicKeyItem
            // returns at once, so nothing is saved.
            savePublicKeyItem(keyTypeFor(record), label, key);
        }
        finish(status);
    };
    // Only the exact text "EC" takes the EC routes; an absent type or any other text goes to RSA.
    if (attributes->keyType() == std::optional<std::string>(KeyPairAttributes::KeyType::EC)) {
        generateKeyPairEC(attributes, std::move(routeDone));
    } else {
        generateKeyPairRSA(attributes, std::move(routeDone));
    }
}

void KeyPairManager::generateKeyPairEC(std::shared_ptr<KeyPairAttributes> attributes, StatusCallback completion) {
    const auto storage = attributes->keyStorageType();
    if (storage == std::optional<std::string>(KeyPairAttributes::KeyStorage::Hardware)) {
        generateHardwareKeyPairEC(std::move(attributes), std::move(completion));
    } else if (storage == std::optional<std::string>(KeyPairAttributes::KeyStorage::Software)) {
        generateSoftwareKeyPairEC(std::move(attributes), std::move(completion));
    } else if (storage == std::optional<std::string>(KeyPairAttributes::KeyStorage::SoftwareLocalAuthentication)) {
        // The check answers later, possibly after the manager is gone: take what the
        // generation needs now.
        const auto flag = getAuthenticationTypeWithKeypairAttributes(attributes);
        // The authentication flag was computed above, so the callback needs only the shared state,
        // not the manager.
        Singleton::sharedInstance()->locallyAuthenticateWithStatus(
            [state = state_, attributes, flag, completion](std::int32_t status) mutable {
                if (status == sec::errSecSuccess) {
                    generate(std::move(state), Route::KeychainEC, attributes, flag, std::move(completion));
                } else {
                    // The check can answer on the calling thread; the caller hears on the queue.
                    reportOnBackground(std::move(completion), status);
                }
            });
    } else {
        // No route for this storage kind: nothing is generated.
        reportOnBackground(std::move(completion), sec::errSecParam);
    }
}

void KeyPairManager::generateSoftwareKeyPairEC(std::shared_ptr<KeyPairAttributes> attributes, StatusCallback completion) {
    generate(state_, Route::KeychainEC, attributes, getAuthenticationTypeWithKeypairAttributes(attributes), std::move(completion));
}

void KeyPairManager::generateHardwareKeyPairEC(std::shared_ptr<KeyPairAttributes> attributes, StatusCallback completion) {
    generate(state_, Route::SecureEnclave, attributes, getAuthenticationTypeWithKeypairAttributes(attributes),
             std::move(completion));
}

void KeyPairManager::generateKeyPairRSA(std::shared_ptr<KeyPairAttributes> attributes, StatusCallback completion) {
    generate(state_, Route::RSA, attributes, getAuthenticationTypeWithKeypairAttributes(attributes), std::move(completion));
}

void KeyPairManager::generate(std::shared_ptr<State> state, Route route, const std::shared_ptr<KeyPairAttributes>& attributes,
                              sec::SecAccessControlCreateFlags authenticationFlag, StatusCallback completion) {
    const auto label = attributes->keyLabel();
    const auto size = attributes->keySize();
    const auto tag = attributes->keyApplicationTag();
    // A key without label or size could never be found again; a Secure Enclave key needs its tag.
    if (!label || !size || (route == Route::SecureEnclave && !tag)) {
        reportOnBackground(std::move(completion), sec::errSecParam);
        return;
    }

    // The Secure Enclave route adds private-key usage to the authentication flag; the other routes
    // use the flag alone.
    sec::SecAccessControlCreateFlags flags = authenticationFlag;
    if (route == Route::SecureEnclave) flags |= sec::kSecAccessControlPrivateKeyUsage;
    sec::OSStatus accessError = sec::errSecSuccess;
    auto access = sec::SecAccessControlCreateWithFlags(sec::kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly, flags, &accessError);
    if (!access) {
        // A null access control with no error code still reports a failure, as errSecParam.
        reportOnBackground(std::move(completion), accessError != sec::errSecSuccess ? accessError : sec::errSecParam);
        return;
    }

    Value privateAttributes;
    privateAttributes.set(sec::kSecAttrLabel, *label);
    // Only Secure Enclave keys carry the application tag on the private item. Other routes'
    // private keys are found by label alone, which is how getPrivateKeyWithKeyTag and
    // deletePrivateKeyWithKeyTag look them up.
    if (route == Route::SecureEnclave) privateAttributes.set(sec::kSecAttrApplicationTag, *tag);
    privateAttributes.set(sec::kSecAttrIsPermanent, true);
    privateAttributes.set(sec::kSecAttrAccessControl, access);

    Value parameters;
    parameters.set(sec::kSecAttrKeyType, route == Route::RSA ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC);
    // The size text is passed as given, with no check that it suits the key type.
    parameters.set(sec::kSecAttrKeySizeInBits, *size);
    if (route == Route::SecureEnclave) {
        parameters.set(sec::kSecAttrTokenID, sec::kSecAttrTokenIDSecureEnclave);
        Value publicAttributes;
        publicAttributes.set(sec::kSecAttrLabel, *label);
        publicAttributes.set(sec::kSecAttrApplicationTag, *tag);
        parameters.set(sec::kSecPublicKeyAttrs, publicAttributes);
    }
    parameters.set(sec::kSecPrivateKeyAttrs, privateAttributes);

    // The platform generation runs off the calling thread. The parameters and completion are moved
    // into the task, so nothing from this call is touched after it returns.
    DispatchQueue::global().async([state = std::move(state), parameters = std::move(parameters),
                                   completion = std::move(completion)] {
        sec::SecKeyRef generatedPublic;
        sec::SecKeyRef generatedPrivate;
        const sec::OSStatus status = sec::SecKeyGeneratePair(parameters, &generatedPublic, &generatedPrivate);
        if (status != sec::errSecSuccess) {
            // A refused generation leaves no keys behind, so nothing stale can be saved.
            generatedPublic.reset();
            generatedPrivate.reset();
        }
        {
            std::lock_guard lock(state->mutex);
            // Both keys are always overwritten, with null after a failure, so the public key
            // routeDone reads belongs to this generation, unless another generation stored its
            // keys in between.
            state->publicKey = generatedPublic;
            state->privateKey = generatedPrivate;
        }
        if (status != sec::errSecSuccess) {
            printLine("Failed to generate key pairs");
        } else {
            printLine("Private key: " + (generatedPrivate ? generatedPrivate->description() : std::string("(null)")) +
                      "\nPublic key: " + (generatedPublic ? generatedPublic->description() : std::string("(null)")));
        }
        // generated = true is what tells routeDone to save the public key.
        if (completion) completion(status, true);
    });
}

sec::SecAccessControlCreateFlags KeyPairManager::getAuthenticationTypeWithKeypairAttributes(
    const std::shared_ptr<KeyPairAttributes>& attributes) {
    const auto type = attributes ? attributes->keyAuthenticationType() : std::nullopt;
    // Matching is exact. An absent type, null attributes or unknown text falls back to user
    // presence, the same as the default type.
    if (type == std::optional<std::string>(KeyPairAttributes::KeyAuthenticationType::DefualtAuthentication))
        return sec::kSecAccessControlUserPresence;
    if (type == std::optional<std::string>(KeyPairAttributes::KeyAuthenticationType::BiometricOnly))
        return sec::kSecAccessControlBiometryAny;
    if (type == std::optional<std::string>(KeyPairAttributes::KeyAuthenticationType::PasscodeOnly))
        return sec::kSecAccessControlDevicePasscode;
    return sec::kSecAccessControlUserPresence;
}

std::string KeyPairManager::getKeyType() { return keyTypeFor(selectedKeyPairAttribute()); }

void KeyPairManager::savePublicKeyWithKeyTag(const std::string& keyTag, const sec::SecKeyRef& publicKey) {
    savePublicKeyItem(getKeyType(), keyTag, publicKey);
}

// The key type comes from the currently selected record, so a lookup finds keys saved as RSA only
// while that record's type is "RSA".
std::optional<std::vector<std::uint8_t>> KeyPairManager::getPublicKeyWithKeyTag(const std::string& keyTag) {
    Value query;
    query.set(sec::kSecClass, sec::kSecClassKey);
    query.set(sec::kSecAttrKeyType, getKeyType());
    query.set(sec::kSecAttrApplicationTag, keyTag);
    query.set(sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPublic);
    query.set(sec::kSecReturnData, true);
    query.set(sec::kSecReturnRef, true);
    query.set(sec::kSecReturnPersistentRef, true);

    Value result;
    const sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
    if (status == sec::errSecSuccess) printLine("Public Key retrived  " + std::to_string(status));
    // Data is returned only for a successful, dictionary-shaped result. Any failure, including no
    // matching item, gives an absent result.
    if (status != sec::errSecSuccess || !result.isDictionary()) return std::nullopt;
    return result.get(sec::kSecValueData).dataValue();
}

// The private key is looked up by label, not by application tag, and the prompt is passed for any
// authentication the keychain asks for.
std::shared_ptr<SignedResponse> KeyPairManager::getPrivateKeyWithKeyTag(const std::string& keyTag, const std::string& prompotMessage) {
    Value query;
    query.set(sec::kSecClass, sec::kSecClassKey);
    query.set(sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPrivate);
    query.set(sec::kSecAttrLabel, keyTag);
    query.set(sec::kSecReturnRef, true);
    query.set(sec::kSecUseOperationPrompt, prompotMessage);

    Value result;
    sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
    auto response = std::make_shared<SignedResponse>();
    sec::SecKeyRef key;
    if (status == sec::errSecSuccess) {
        key = result.objectAs<sec::SecKey>();
        // A success whose result holds no key is turned into errSecDecode, so the response never
        // pairs a success status with a null key.
        if (!key) status = sec::errSecDecode;  // a success without a key is no success
    }
    response->setStatusWithS(status);
    if (status == sec::errSecSuccess) response->setSecKeyReferenceWithSec(key);
    return response;
}

void KeyPairManager::deleteKeyPairWithKeyTag(const std::string& keyTag, const std::string& keyType) {
    // The public key is deleted first, then the private one. Neither outcome is reported to the
    // caller, and a missing item is simply skipped.
    deletePublicKeyWithKeyTag(keyTag, keyType);
    deletePrivateKeyWithKeyTag(keyTag);
}

void KeyPairManager::deletePublicKeyWithKeyTag(const std::string& keyTag, const std::string& keyType) {
    Value query;
    query.set(sec::kSecClass, sec::kSecClassKey);
    // As in keyTypeFor, only "RSA" selects RSA; any other text deletes EC public keys under the
    // tag.
    query.set(sec::kSecAttrKeyType, keyType == KeyPairAttributes::KeyType::RSA ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC);
    query.set(sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPublic);
    query.set(sec::kSecAttrApplicationTag, keyTag);
    if (sec::SecItemDelete(query) == sec::errSecSuccess) printLine("Public key is deleted");
}

void KeyPairManager::deletePrivateKeyWithKeyTag(const std::string& keyTag) {
    Value query;
    query.set(sec::kSecClass, sec::kSecClassKey);
    query.set(sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPrivate);
    query.set(sec::kSecAttrLabel, keyTag);
    query.set(sec::kSecReturnRef, true);
    if (sec::SecItemDelete(query) == sec::errSecSuccess) printLine("Private key is deleted");
}

}  // namespace keystead
