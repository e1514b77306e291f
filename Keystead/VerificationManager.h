#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/security/SecKey.h"
#include "platform/security/SecurityTypes.h"

namespace keystead {

// Raw verification of a signature over a digest, and the same digests as SigningManager.
class VerificationManager {
public:
    using Bytes = std::vector<std::uint8_t>;

    VerificationManager() = default;
    virtual ~VerificationManager() = default;

    static std::shared_ptr<VerificationManager> getInstance();

    virtual Bytes getHash(const std::string& hashAlgo, const Bytes& data);
    virtual Bytes getSHA1(const Bytes& bytesData);
    virtual Bytes getSHA256(const Bytes& bytesData);
    virtual Bytes getSHA384(const Bytes& bytesData);
    virtual Bytes getSHA512(const Bytes& bytesData);

    // True only when the signature verifies. The padding matches the signing side: for an RSA
    // key, a 32-, 48- or 64-byte digest is checked as RSASSA-PKCS1-v1_5 with SHA-256, SHA-384 or
    // SHA-512; any other digest as a bare PKCS#1 v1.5 block (as "SHA1" signs). EC keys: ECDSA.
    virtual bool verify(const Bytes& signature, const Bytes& digest, const platform::security::SecKeyRef& publicKey);
    // The same with the digest-algorithm name given ("SHA1", "SHA256", "SHA384", "SHA512"), as
    // SigningManager chooses the padding from it.
    virtual bool verify(const Bytes& signature, const Bytes& digest, const platform::security::SecKeyRef& publicKey,
                        const std::string& digestAlgorithm);

    // The padding verify uses for a key and a digest-algorithm name.
    static platform::security::SecPadding paddingFor(const platform::security::SecKeyRef& publicKey,
                                                     const std::string& digestAlgorithm);
};

}  // namespace keystead
