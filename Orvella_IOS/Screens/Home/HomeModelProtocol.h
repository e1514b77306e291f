#pragma once

#include <string>

namespace orvella {

// Home's view of its model.
class HomeModelProtocol {
public:
    virtual ~HomeModelProtocol() = default;
    // Asks the account service for the profile of the account token.
    virtual void getProfile(const std::string& tokenId) = 0;
    // Registers the current push token at the remote-authorisation service.
    virtual void registerPushToken() = 0;
};

}  // namespace orvella
