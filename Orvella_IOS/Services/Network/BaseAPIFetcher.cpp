/*
 * Turns a data task's outcome into a Result and holds the error records the API clients share.
 * handleResponse checks, in order, the transport error, whether data is present, the error the
 * reply carries and the HTTP status. checkError and decodeErrorResponse read the reply's error in
 * the format picked by isNimbrelResponse. bearerHeaders builds the authorisation header from
 * AppPreferences' user id and the SDK's access token.
 */
#include "Orvella_IOS/Services/Network/BaseAPIFetcher.h"

#include "Orvella_IOS/Services/Network/NimbrelAPIResponse.h"
#include "Orvella_IOS/Services/Network/RouterNetworkService.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "Orvella_IOS/Services/State/AppSettings.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace orvella {

using platform::foundation::Bytes;

// Each client instance gets its own RouterNetworkService; clients do not share one.
BaseAPIFetcher::BaseAPIFetcher() : routerServer_(std::make_shared<RouterNetworkService>()) {}
BaseAPIFetcher::~BaseAPIFetcher() = default;

OrvellaAPIResponse BaseAPIFetcher::transportFailure() {
    return {"Response", "06", "Hệ thống bận, xin vui lòng thử lại sau!"};
}
OrvellaAPIResponse BaseAPIFetcher::noDataFailure() {
    return {"Response", "05", "Response returned with no data to decode."};
}
// The message is built at call time, so it follows the current hotline setting.
OrvellaAPIResponse BaseAPIFetcher::hotlineFailure() { return {"Response", "05", hotlineMessage()}; }
OrvellaAPIResponse BaseAPIFetcher::undecodableReply() { return {"Response", "07", "We could not decode the response."}; }
OrvellaAPIResponse BaseAPIFetcher::urlFailure() { return {"Request", "07", "Request URL nil"}; }

std::string BaseAPIFetcher::hotlineMessage() {
    return "An error has occurred, please call " + AppSettings::hotline() + " for assistance.";
}

void BaseAPIFetcher::handleResponse(const std::optional<Bytes>& data,
                                    const std::optional<platform::net::HTTPResponse>& response,
                                    const std::optional<std::string>& error, bool isNimbrelResponse,
                                    const Completion& completion) const {
    // With no completion nothing is reported, and the outcome is not examined at all.
    if (!completion) return;
    // A transport error is reported once, whatever else came with it; an outcome with neither
    // an error nor a response is a transport failure too, so the caller never waits for ever.
    if (error || !response) {
        completion(DataResult::failure(transportFailure()));
        return;
    }
    // checkError also rejects absent data, so data is present in the lines below.
    if (auto failure = checkError(isNimbrelResponse, data)) {
        completion(DataResult::failure(*failure));
        return;
    }
    // A status outside 2xx is a success only when the body says so with its own error code
    // ("00"): an empty object from a failing server is not a reply of the operation.
    bool ok = response->statusCode >= 200 && response->statusCode < 300;
    // Only a body with no error code can reach the hotline failure here, because any code other
    // than "00" was already returned above. For example, status 500 with code "00" succeeds, while
    // status 500 with no code fails with "05" and the hotline message.
    if (!ok && !decodeErrorResponse(isNimbrelResponse, *data, hotlineMessage()).errorCode) {
        completion(DataResult::failure(hotlineFailure()));
        return;
    }
    completion(DataResult::success(*data));
}

std::optional<OrvellaAPIResponse> BaseAPIFetcher::checkError(bool isNimbrelResponse,
                                                             const std::optional<Bytes>& data) const {
    if (!data) return noDataFailure();
    // Bytes that are not the error record yield code "05" with the hotline message, so an
    // unreadable reply fails even with status 200.
    OrvellaAPIResponse record = decodeErrorResponse(isNimbrelResponse, *data, hotlineMessage());
    if (record.errorCode && *record.errorCode != "00") return record;
    return std::nullopt;
}

OrvellaAPIResponse BaseAPIFetcher::decodeErrorResponse(bool isNimbrelResponse, const Bytes& data,
                                                       const std::optional<std::string>& defaultMessage) const {
    if (isNimbrelResponse) {
        // The remote-authorisation error and description become the code and message of a triple
        // of kind "Nimbrel"; when the decoded record has no error code, checkError treats the
        // reply as no error.
        if (auto r = NimbrelAPIResponse::decode(data)) return {"Nimbrel", r->errorCode, r->description};
    } else {
        if (auto r = OrvellaAPIResponse::decode(data)) return *r;
    }
    return {"Response", "05",
            defaultMessage.value_or("The data couldn’t be read because it isn’t in the correct format.")};
}

std::map<std::string, std::string> BaseAPIFetcher::bearerHeaders() const {
    auto userId = AppPreferences::shared().userId();
    // Without a stored user id, the SDK is asked with an empty Value.
    std::string token = zephal::ZephalSDKSingleton::sharedInstance()->getAccessTokenWithKeyUserEmailAndServerURL(
        userId ? platform::foundation::Value(*userId) : platform::foundation::Value());
    // The token is used exactly as the SDK returns it, and the map holds this single field.
    return {{"Authorization", "Bearer " + token}};
}

}  // namespace orvella
