#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/BaseAPIResponse.h"

namespace orvella {

// The account profile: the triple, "userId", "phone" and "email" (all optional).
struct UserInfoAPIResponse : BaseAPIResponse {
    std::optional<std::string> userId;
    std::optional<std::string> phone;
    std::optional<std::string> email;

    static std::optional<UserInfoAPIResponse> decode(const platform::foundation::Bytes& data);
};

}  // namespace orvella
