#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/security/SecKey.h"

namespace keystead {

// What a raw signature needs: the private key, the digest, the key type ("EC"/"RSA") and the
// digest-algorithm name ("SHA1", "SHA256", "SHA384", "SHA512"). Holds values only.
class SigningRequest {
public:
    using Digest = std::vector<std::uint8_t>;

    SigningRequest() = default;  // every field absent
    virtual ~SigningRequest() = default;

    // Field accessors (absent until set).
    virtual platform::security::SecKeyRef privateKey() const;
    virtual void setPrivateKey(platform::security::SecKeyRef key);
    virtual std::optional<Digest> digest() const;
    virtual void setDigest(std::optional<Digest> digest);
    virtual std::optional<std::string> keyType() const;
    virtual void setKeyType(std::optional<std::string> keyType);
    virtual std::optional<std::string> digestAlgorithm() const;
    virtual void setDigestAlgorithm(std::optional<std::string> name);

    // The operations callers use. Getters of an absent field give a null key, an empty digest
    // or an empty text.
    virtual platform::security::SecKeyRef getPrivateKey() const;
    virtual Digest getDigest() const;
    virtual void setPrivateKeyWithAPrivateKey(platform::security::SecKeyRef key);
    virtual void setDigestWithADigest(Digest digest);
    virtual std::string getKeyType() const;
    virtual void setKeyTypeWithAKeyType(std::optional<std::string> keyType);
    virtual void setDigestAlgorithmWithADigestAlgoritm(std::optional<std::string> name);
    virtual std::string getDigestAlgorithm() const;

private:
    platform::security::SecKeyRef privateKey_;
    std::optional<Digest> digest_;
    std::optional<std::string> keyType_;
    std::optional<std::string> digestAlgorithm_;
};

}  // namespace keystead
