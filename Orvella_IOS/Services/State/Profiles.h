#pragma once

#include <optional>
#include <string>

namespace orvella {

// The profiles the app's state keeps, as plain records of the state's own. The API's reply
// records (UserInfoAPIResponse, UserProfileAPIResponse) are these plus what a reply adds, so a
// reply's profile is stored as it is while the state knows nothing of the API.

// The signed-in account's profile at the account service ("userId", "phone", "email").
struct AccountProfile {
    std::optional<std::string> userId;
    std::optional<std::string> phone;
    std::optional<std::string> email;
};

// A user's profile at the remote-authorisation service.
struct RemoteAuthProfile {
    std::string id;             // "user_id"
    std::string name;           // "user_name"
    std::string app;            // "app_name"
    std::string email;          // "user_email"
    std::string mobile;         // "user_mobile"
    std::string lastUpdatedAt;  // "last_updated_at"
};

}  // namespace orvella
