#pragma once

#include "platform/foundation/Value.h"

namespace zephal {

// Builds the host's client-credentials grant.
class LoginObjectModel : public platform::foundation::Object {
public:
    std::string className() const override { return "LoginObjectModel"; }
    // {"grant_type": "client_credentials", "client_id": the host's client id (user default
    // "zephal_clientId"), "client_secret": the host's client secret (SDK keychain store
    // "zephal_clientsecret")}; "" for a value the host never gave.
    platform::foundation::Value getLoginRequestDictionary() const;
};

}  // namespace zephal
