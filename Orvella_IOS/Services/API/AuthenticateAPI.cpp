/*
 * Sends the parameter-cache and log-in requests through AccountServiceCall, and each reply is
 * decoded into its own record.
 */
#include "Orvella_IOS/Services/API/AuthenticateAPI.h"

#include "Orvella_IOS/Services/API/AccountServiceCall.h"
#include "Orvella_IOS/Services/API/CacheAPIBody.h"
#include "Orvella_IOS/Services/Network/SharedInstance.h"

namespace orvella {

std::shared_ptr<AuthenticateAPI> AuthenticateAPI::shared() { return SharedInstance<AuthenticateAPI>::get(); }

void AuthenticateAPI::getApParamCache(const std::string& paramCode, const std::string& paramType,
                                      CacheHandler handler) const {
    // The request is still sent when the handler is empty; the wrapper then has nothing to call.
    std::function<void(const Result<CacheAPIResponse, OrvellaAPIResponse>&)> onlySuccess =
        [handler = std::move(handler)](const Result<CacheAPIResponse, OrvellaAPIResponse>& result) {
            if (result.isSuccess() && handler) handler(result.value());
        };
    // The caller's code and type become the body's two fields.
    AccountServiceCall::post<CacheAPIResponse>(*this, "getApParamCache", CacheAPIBody(paramCode, paramType),
                                               std::move(onlySuccess));
}

void AuthenticateAPI::nimbrelAuthentication(const LoginAPIBody& body, LoginCompletion completion) const {
    // The completion gets either the decoded LoginAPIResponse or the failure triple, passed on
    // unchanged.
    AccountServiceCall::post<LoginAPIResponse>(*this, "nimbrelAuthentication", body, std::move(completion));
}

}  // namespace orvella
