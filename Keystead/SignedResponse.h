#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/security/SecKey.h"
#include "platform/security/SecurityTypes.h"

namespace keystead {

// Outcome of a raw signature or a private-key lookup: the signature bytes, the platform status
// (passed through unchanged; 0 is success) and the key found by a lookup.
class SignedResponse {
public:
    using Data = std::vector<std::uint8_t>;

    SignedResponse() = default;  // every field absent
    virtual ~SignedResponse() = default;

    // Field accessors (absent until set).
    virtual std::optional<Data> signedData() const;
    virtual void setSignedData(std::optional<Data> data);
    virtual std::optional<std::int32_t> status() const;
    virtual void setStatus(std::optional<std::int32_t> status);
    virtual platform::security::SecKeyRef secKeyReference() const;
    virtual void setSecKeyReference(platform::security::SecKeyRef key);

    // The operations callers use. An absent signature reads as empty bytes; an absent status
    // reads as errSecParam (-50), never as success; an absent key as null.
    virtual Data getSigendData() const;
    virtual std::int32_t getStatus() const;
    virtual platform::security::SecKeyRef getSecKeyReference() const;
    virtual void setSignedDataWithSData(Data data);
    virtual void setStatusWithS(std::int32_t status);
    virtual void setSecKeyReferenceWithSec(platform::security::SecKeyRef key);

private:
    std::optional<Data> signedData_;
    std::optional<std::int32_t> status_;
    platform::security::SecKeyRef secKeyReference_;
};

}  // namespace keystead
