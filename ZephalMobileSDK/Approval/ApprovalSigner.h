#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// The device's part in an approval: its key, behind the prompt the key's protection asks for,
// the digest and the signature. An approval calls fetchKey once, then, when the key was found,
// digest and sign once each, in that order, all on its own thread (the main queue: the prompt
// holds it until the person answers). Statuses are the key library's (0 is success).
class ApprovalSigner {
public:
    using Bytes = platform::foundation::Bytes;

    struct Signature {
        std::int32_t status = 0;
        Bytes bytes;
    };

    virtual ~ApprovalSigner() = default;

    // Looks the device key up and keeps it for sign: the status of the lookup, or none when the
    // device has no key attributes to look it up by.
    virtual std::optional<std::int32_t> fetchKey() = 0;
    // The digest of the text by `algorithm`; none when the record names no algorithm (SHA-256).
    virtual Bytes digest(const std::optional<std::string>& algorithm, const Bytes& text) = 0;
    // Signs the digest with the fetched key; `algorithm` is the digest's name.
    virtual Signature sign(const Bytes& digest, const std::string& algorithm) = 0;
};

}  // namespace zephal
