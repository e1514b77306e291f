#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/BaseAPIResponse.h"

namespace orvella {

// The password-change reply: the triple and the account's new "tokenId".
struct ChangePasswordAPIResponse : BaseAPIResponse {
    std::optional<std::string> tokenId;

    static std::optional<ChangePasswordAPIResponse> decode(const platform::foundation::Bytes& data);
};

}  // namespace orvella
