#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Orvella_IOS/Services/API/CacheAPIResponse.h"
#include "Orvella_IOS/Services/API/LoginAPIBody.h"
#include "Orvella_IOS/Services/API/LoginAPIResponse.h"
#include "Orvella_IOS/Services/Network/BaseAPIFetcher.h"

namespace orvella {

// The account service's parameter cache and log-in. Completions run on the request's session
// queue (the URL failure at once on the caller's thread); callers move screen work to the main
// queue themselves.
class AuthenticateAPI : public BaseAPIFetcher {
public:
    using LoginCompletion = std::function<void(const Result<LoginAPIResponse, OrvellaAPIResponse>&)>;
    using CacheHandler = std::function<void(const CacheAPIResponse&)>;

    static std::shared_ptr<AuthenticateAPI> shared();
    std::string className() const override { return "AuthenticateAPI"; }

    // "getApParamCache": the handler runs only with a decoded reply; every failure is dropped.
    void getApParamCache(const std::string& paramCode, const std::string& paramType, CacheHandler handler) const;
    // "nimbrelAuthentication".
    void nimbrelAuthentication(const LoginAPIBody& body, LoginCompletion completion) const;
};

}  // namespace orvella
