#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/BaseAPIResponse.h"

namespace orvella {

// The log-in reply: the triple, "authChanged" (0: the password must be changed) and "tokenId".
struct LoginAPIResponse : BaseAPIResponse {
    std::optional<std::int64_t> authChanged;
    std::optional<std::string> tokenId;

    static std::optional<LoginAPIResponse> decode(const platform::foundation::Bytes& data);
};

}  // namespace orvella
