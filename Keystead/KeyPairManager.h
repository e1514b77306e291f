#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keystead/KeyPairAttributes.h"
#include "Keystead/SignedResponse.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"

namespace keystead {

// Generates, saves, finds and deletes the device key pair. After a generation the keychain
// holds the private key under label = keyLabel (in the Secure Enclave also with application
// tag = keyApplicationTag) and the public key under application tag = keyLabel.
class KeyPairManager {
public:
    using Completion = std::function<void(std::int32_t status)>;

    KeyPairManager() = default;
    virtual ~KeyPairManager() = default;

    // Returns at once. The completion runs exactly once, on a background thread, with 0 for a
    // generated key pair or a non-zero status: the platform's status, -50 for a record that
    // names no usable route, or the biometric check's status on the local-authentication
    // route. The manager may be released right after the call, however it is owned: the
    // generation keeps the manager's keys and record alive itself, and afterwards saves the
    // public key and reports without touching the manager.
    virtual void generateKeyPair(std::shared_ptr<KeyPairAttributes> attributes, Completion completionHandler);

    // 1 (user presence), 2 (any biometry) or 16 (device passcode).
    virtual platform::security::SecAccessControlCreateFlags getAuthenticationTypeWithKeypairAttributes(
        const std::shared_ptr<KeyPairAttributes>& attributes);
    // kSecAttrKeyTypeRSA when the remembered record's type is "RSA", else kSecAttrKeyTypeEC.
    virtual std::string getKeyType();

    // Adds the public key under the tag; a duplicate item is replaced. Silent.
    virtual void savePublicKeyWithKeyTag(const std::string& keyTag, const platform::security::SecKeyRef& publicKey);

    // The public key's bytes (EC: uncompressed point; RSA: PKCS#1 RSAPublicKey), or absent.
    virtual std::optional<std::vector<std::uint8_t>> getPublicKeyWithKeyTag(const std::string& keyTag);
    // Never null: the lookup's status, and the key when the status is 0.
    virtual std::shared_ptr<SignedResponse> getPrivateKeyWithKeyTag(const std::string& keyTag, const std::string& prompotMessage);

    virtual void deleteKeyPairWithKeyTag(const std::string& keyTag, const std::string& keyType);
    virtual void deletePublicKeyWithKeyTag(const std::string& keyTag, const std::string& keyType);
    virtual void deletePrivateKeyWithKeyTag(const std::string& keyTag);

    // The public key of the last generation.
    virtual platform::security::SecKeyRef publicKey() const;
    virtual void setPublicKey(platform::security::SecKeyRef key);

protected:
    // A route's outcome: the status, and whether the platform generated a key pair (only then
    // is the public key saved).
    using StatusCallback = std::function<void(std::int32_t status, bool generated)>;

    virtual platform::security::SecKeyRef privateKey() const;
    virtual void setPrivateKey(platform::security::SecKeyRef key);
    virtual std::shared_ptr<KeyPairAttributes> selectedKeyPairAttribute() const;
    virtual void setSelectedKeyPairAttribute(std::shared_ptr<KeyPairAttributes> attributes);

    // Generation routes. Each reports exactly once through its callback, on a background thread.
    virtual void generateKeyPairEC(std::shared_ptr<KeyPairAttributes> attributes, StatusCallback completion);
    virtual void generateSoftwareKeyPairEC(std::shared_ptr<KeyPairAttributes> attributes, StatusCallback completion);
    virtual void generateHardwareKeyPairEC(std::shared_ptr<KeyPairAttributes> attributes, StatusCallback completion);
    virtual void generateKeyPairRSA(std::shared_ptr<KeyPairAttributes> attributes, StatusCallback completion);

private:
    enum class Route { SecureEnclave, KeychainEC, RSA };
    // The manager's keys and remembered record. A generation holds it until it has reported,
    // so that it never needs the manager itself once the call has returned.
    struct State {
        mutable std::mutex mutex;
        platform::security::SecKeyRef privateKey;
        platform::security::SecKeyRef publicKey;
        std::shared_ptr<KeyPairAttributes> selectedKeyPairAttribute;
    };

    // Builds the request on the caller's thread, then generates on the global queue.
    static void generate(std::shared_ptr<State> state, Route route, const std::shared_ptr<KeyPairAttributes>& attributes,
                         platform::security::SecAccessControlCreateFlags authenticationFlag, StatusCallback completion);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace keystead
