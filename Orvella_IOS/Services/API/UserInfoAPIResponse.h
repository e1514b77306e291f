#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/BaseAPIResponse.h"
#include "Orvella_IOS/Services/State/Profiles.h"

namespace orvella {

// The account profile: the triple, "userId", "phone" and "email" (all optional).
struct UserInfoAPIResponse : BaseAPIResponse, AccountProfile {
    static std::optional<UserInfoAPIResponse> decode(const platform::foundation::Bytes& data);
};

}  // namespace orvella
