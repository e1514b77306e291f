#pragma once

#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The password change and the password set: {"tokenId", "userName", "password", "newPassword",
// "confirmNewPassword", "otp"}; fields a form does not ask for are sent as "".
struct ChangePasswordAPIBody : Encodable {
    std::string tokenId;
    std::string userName;
    std::string password;
    std::string newPassword;
    std::string confirmNewPassword;
    std::string otp;

    platform::foundation::Value encoded() const override {
        return platform::foundation::Value{{"tokenId", tokenId},         {"userName", userName},
                                           {"password", password},       {"newPassword", newPassword},
                                           {"confirmNewPassword", confirmNewPassword}, {"otp", otp}};
    }
};

}  // namespace orvella
