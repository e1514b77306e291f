#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/OrvellaAPIResponse.h"
#include "Orvella_IOS/Services/Network/Result.h"
#include "platform/foundation/Value.h"
#include "platform/net/HTTPResponse.h"

namespace orvella {

class RouterNetworkService;

// The base of the app's API clients: owns the client's RouterNetworkService and turns what a
// data task delivers into a Result (the reply's bytes, or an error triple). It knows the error
// formats of the account service (the triple) and of the remote-authorisation service ("error",
// "error_description").
class BaseAPIFetcher : public platform::foundation::Object {
public:
    using DataResult = Result<platform::foundation::Bytes, OrvellaAPIResponse>;
    using Completion = std::function<void(const DataResult&)>;

    // Creates the client's own RouterNetworkService.
    BaseAPIFetcher();
    ~BaseAPIFetcher() override;
    std::string className() const override { return "BaseAPIFetcher"; }

    const std::shared_ptr<RouterNetworkService>& routerServer() const { return routerServer_; }

    // The outcome of a data task (or of a request that could not be built: no data, no
    // response, an error) to exactly one call of the completion, on the calling thread:
    // - an error: the transport failure "06", whether or not a response came with it;
    // - an HTTP response: the error the reply carries, or the hotline failure "05" for a
    //   status outside 2xx whose body carries no error code, or success with the bytes;
    // - neither: the transport failure "06".
    void handleResponse(const std::optional<platform::foundation::Bytes>& data,
                        const std::optional<platform::net::HTTPResponse>& response,
                        const std::optional<std::string>& error, bool isNimbrelResponse,
                        const Completion& completion) const;
    // The failure a reply's bytes carry, or nothing when the reply is not an error (its error
    // code absent or "00").
    std::optional<OrvellaAPIResponse> checkError(bool isNimbrelResponse,
                                                 const std::optional<platform::foundation::Bytes>& data) const;
    // The reply's error record as a triple ("Nimbrel", error, error_description for the
    // remote-authorisation service); ("Response", "05", the default message) when the bytes are
    // not that record.
    OrvellaAPIResponse decodeErrorResponse(bool isNimbrelResponse, const platform::foundation::Bytes& data,
                                           const std::optional<std::string>& defaultMessage) const;
    // {"Authorization": "Bearer " + the SDK's access token of AppPreferences' user}. Main thread.
    std::map<std::string, std::string> bearerHeaders() const;

    // The app's own failures.
    static OrvellaAPIResponse transportFailure();   // ("Response", "06", "Hệ thống bận, xin vui lòng thử lại sau!")
    static OrvellaAPIResponse noDataFailure();      // ("Response", "05", "Response returned with no data to decode.")
    static OrvellaAPIResponse hotlineFailure();     // ("Response", "05", hotlineMessage())
    static OrvellaAPIResponse undecodableReply();   // ("Response", "07", "We could not decode the response.")
    static OrvellaAPIResponse urlFailure();         // ("Request", "07", "Request URL nil")
    // "An error has occurred, please call " + the hotline setting + " for assistance."
    static std::string hotlineMessage();

private:
    std::shared_ptr<RouterNetworkService> routerServer_;
};

}  // namespace orvella
