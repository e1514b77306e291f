#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/security/SecKey.h"
#include "ZephalMobileSDK/Approval/ApprovalSigner.h"

namespace keystead {
class KeyPairAttributes;
class KeyPairManager;
class SigningManager;
}  // namespace keystead

namespace zephal {

// The device's key in the key library: the key pair the user's device was registered with,
// named by the attributes it is given (the caller's key policy for the device; none means the
// device has no key to approve with), looked up with the empty prompt text, so that the key
// library shows the biometric or passcode prompt the key's protection asks for; the digest and
// the raw signature through one SigningManager.
//
// The managers are made through the factories it is given, one key-pair manager for the lookup
// and one signing manager for the digest and the signature. One approval, one thread.
class KeysteadApprovalSigner : public ApprovalSigner {
public:
    using KeyPairManagers = std::function<std::shared_ptr<keystead::KeyPairManager>()>;
    using SigningManagers = std::function<std::shared_ptr<keystead::SigningManager>()>;

    KeysteadApprovalSigner(std::shared_ptr<keystead::KeyPairAttributes> attributes, KeyPairManagers newKeyPairManager,
                           SigningManagers newSigningManager);

    std::optional<std::int32_t> fetchKey() override;
    Bytes digest(const std::optional<std::string>& algorithm, const Bytes& text) override;
    Signature sign(const Bytes& digest, const std::string& algorithm) override;

private:
    std::shared_ptr<keystead::KeyPairAttributes> attributes_;
    KeyPairManagers newKeyPairManager_;
    SigningManagers newSigningManager_;
    std::shared_ptr<keystead::KeyPairManager> keys_;
    std::shared_ptr<keystead::SigningManager> signing_;
    platform::security::SecKeyRef key_;
    std::optional<std::string> keyType_;
};

}  // namespace zephal
