/*
 * Request body asking for the password-change code.
 */
#pragma once

#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The password-change code request: {"tokenId", "typeFor"}.
struct OtpChangePasswordAPIBody : Encodable {
    std::string tokenId;
    std::string typeFor;  // always "changepass"

    // Explicit, so a bare token text never converts into a body implicitly; the constructor always
    // fixes typeFor.
    explicit OtpChangePasswordAPIBody(std::string tokenId) : tokenId(std::move(tokenId)), typeFor("changepass") {}
    platform::foundation::Value encoded() const override {
        return platform::foundation::Value{{"tokenId", tokenId}, {"typeFor", typeFor}};
    }
};

}  // namespace orvella
