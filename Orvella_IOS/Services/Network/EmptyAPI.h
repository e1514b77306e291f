#pragma once

#include <optional>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// A record without fields: the reply of the push-token registration. Any JSON object decodes.
struct EmptyAPI : Encodable {
    static std::optional<EmptyAPI> decode(const platform::foundation::Bytes& data);
    platform::foundation::Value encoded() const override { return platform::foundation::Value(platform::foundation::Dictionary{}); }
};

}  // namespace orvella
