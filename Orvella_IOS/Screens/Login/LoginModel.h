#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Screens/Login/LoginControllerProtocol.h"
#include "Orvella_IOS/Screens/Login/LoginModelProtocol.h"
#include "Orvella_IOS/Services/API/CacheAPIResponse.h"
#include "Orvella_IOS/Services/API/LoginAPIResponse.h"
#include "Orvella_IOS/Services/Network/OrvellaAPIResponse.h"
#include "Orvella_IOS/Services/Network/Result.h"

namespace orvella {

// The log-in screen's model: the parameter cache and the log-in, with their replies.
//
// Replies arrive on the request's session queue; every write of AppPreferences and every route
// runs in one main-queue item (store, then route), so no field changes under a main-thread reader.
class LoginModel : public LoginModelProtocol, public std::enable_shared_from_this<LoginModel> {
public:
    static constexpr const char* kParamCode = "NIMBREL_SEVER_PUBLIC_CODE";
    static constexpr const char* kParamType = "NIMBREL_SEVER_PUBLIC_TYPE";
    static constexpr const char* kIsSaveAccountKey = "UserDefaults-IsSaveAccount";
    static constexpr const char* kAccountKey = "UserDefaults-Account";

    std::shared_ptr<LoginControllerProtocol> controller() const { return controller_.lock(); }
    void setController(const std::shared_ptr<LoginControllerProtocol>& c) { controller_ = c; }

    void requestParamCache() override;
    void login(const LoginAPIBody& body, bool isSaveAccount, const std::optional<std::string>& accountOld) override;

    // The replies (any thread). A log-in reply to a request sent in the account session
    // `session` is dropped (only the cover goes) when another account has signed in, or the app
    // signed out, since.
    static void handleParamCacheResponse(const CacheAPIResponse& response);
    void handleLoginResponse(const Result<LoginAPIResponse, OrvellaAPIResponse>& result, const LoginAPIBody& body,
                             bool isSaveAccount, const std::optional<std::string>& accountOld,
                             std::uint64_t session);

    // The server URL, client secret and client id of a parameter value: exactly three non-empty
    // pieces between ";" (the URL gets the service path appended); absent otherwise.
    struct Connection {
        std::string urlNimbrel, clientSecret, clientId;
    };
    static std::optional<Connection> connectionFromParamValue(const std::string& paramValue);

private:
    // Main queue: stores what the reply gives, then routes.
    void afterLogin(const LoginAPIResponse& reply, const LoginAPIBody& body, bool isSaveAccount,
                    const std::optional<std::string>& accountOld);

    std::weak_ptr<LoginControllerProtocol> controller_;
};

}  // namespace orvella
