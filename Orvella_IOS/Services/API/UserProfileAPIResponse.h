#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The remote-authorisation profile record: six required texts.
struct UserProfileAPIResponse : Encodable {
    std::string id;             // "user_id"
    std::string name;           // "user_name"
    std::string app;            // "app_name"
    std::string email;          // "user_email"
    std::string mobile;         // "user_mobile"
    std::string lastUpdatedAt;  // "last_updated_at"

    static std::optional<UserProfileAPIResponse> decode(const platform::foundation::Bytes& data);
    platform::foundation::Value encoded() const override;
};

}  // namespace orvella
