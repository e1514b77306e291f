#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Keystead/SignedResponse.h"
#include "Keystead/SigningRequest.h"
#include "platform/security/SecurityTypes.h"

namespace keystead {

// Digests (SHA-1/256/384/512) and the raw signature of a digest with a private key.
// Stateless: every instance behaves alike; the shared one comes from getInstance().
class SigningManager {
public:
    using Bytes = std::vector<std::uint8_t>;

    SigningManager() = default;
    virtual ~SigningManager() = default;

    // The shared manager, created on the first call.
    static std::shared_ptr<SigningManager> getInstance();

    // Does nothing.
    virtual void initialize() {}

    // The digest of the named algorithm ("SHA1", "SHA256", "SHA384", "SHA512", exact texts);
    // an empty digest for any other name (which then cannot be signed).
    virtual Bytes getHashWithHashAlgo(const std::string& hashAlgo, const Bytes& data);
    virtual Bytes getSHA1WithBytesData(const Bytes& data);    // 20 bytes
    virtual Bytes getSHA256WithBytesData(const Bytes& data);  // 32 bytes
    virtual Bytes getSHA384WithBytesData(const Bytes& data);  // 48 bytes
    virtual Bytes getSHA512WithBytesData(const Bytes& data);  // 64 bytes

    // Signs the request's digest with its private key. Never null: status 0 with the signature
    // bytes, or the platform's failure status with empty bytes (-50 for a missing key or an
    // empty digest). No key reference is set.
    virtual std::shared_ptr<SignedResponse> signDataWithASigningRequest(const std::shared_ptr<SigningRequest>& request);

    // kSecPaddingPKCS1SHA256/384/512 for "RSA" with "SHA256"/"SHA384"/"SHA512";
    // kSecPaddingPKCS1 (1) otherwise, "RSA" with "SHA1" included.
    virtual platform::security::SecPadding getPaddingWithASigningRequest(const std::shared_ptr<SigningRequest>& request);
};

}  // namespace keystead
