#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Orvella_IOS/Screens/Home/HomeControllerProtocol.h"
#include "Orvella_IOS/Screens/Home/HomeModelProtocol.h"
#include "Orvella_IOS/Services/API/UserInfoAPIResponse.h"
#include "Orvella_IOS/Services/Network/OrvellaAPIResponse.h"
#include "Orvella_IOS/Services/Network/Result.h"

namespace orvella {

// Home's model: the account profile and the push-token registration.
class HomeModel : public HomeModelProtocol, public std::enable_shared_from_this<HomeModel> {
public:
    std::shared_ptr<HomeControllerProtocol> controller() const { return controller_.lock(); }
    void setController(const std::shared_ptr<HomeControllerProtocol>& c) { controller_ = c; }

    void getProfile(const std::string& tokenId) override;
    void registerPushToken() override;

    // The profile reply (any thread) to a request sent in the account session `session`. A
    // failure changes nothing. A success becomes AppPreferences' userInfo and then, while Home is
    // there, opens the pending authorisation and, when the push token must be registered again,
    // starts the registration timer (all in one main-queue item). A reply that lands after the
    // account signed out (or another signed in) is dropped.
    void handleProfileResponse(const Result<UserInfoAPIResponse, OrvellaAPIResponse>& result,
                               std::uint64_t session);

private:
    std::weak_ptr<HomeControllerProtocol> controller_;
};

}  // namespace orvella
