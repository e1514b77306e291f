#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/API/LoginAPIBody.h"

namespace orvella {

// The log-in screen's view of its model.
class LoginModelProtocol {
public:
    virtual ~LoginModelProtocol() = default;
    // Asks the account service for its parameter cache (server URL, client secret, client id).
    virtual void requestParamCache() = 0;
    // Signs in with the body; the check-box state and the account name remembered at load time.
    virtual void login(const LoginAPIBody& body, bool isSaveAccount, const std::optional<std::string>& accountOld) = 0;
};

}  // namespace orvella
