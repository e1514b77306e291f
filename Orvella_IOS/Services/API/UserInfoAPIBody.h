/*
 * Request body for the account profile.
 */
#pragma once

#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The profile request: {"tokenId"}.
struct UserInfoAPIBody : Encodable {
    std::string tokenId;

    explicit UserInfoAPIBody(std::string tokenId) : tokenId(std::move(tokenId)) {}
    // The token is sent as given, including "" when the caller has none.
    platform::foundation::Value encoded() const override { return platform::foundation::Value{{"tokenId", tokenId}}; }
};

}  // namespace orvella
