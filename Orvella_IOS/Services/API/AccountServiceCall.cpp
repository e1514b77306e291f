/*
 * Builds and sends one account-service POST from an operation's path word; decoding the reply into
 * a record is left to the header's templates.
 */
#include "Orvella_IOS/Services/API/AccountServiceCall.h"

#include "Orvella_IOS/Services/Network/RouterNetworkService.h"
#include "Orvella_IOS/Services/Network/URLText.h"
#include "Orvella_IOS/Services/State/AppSettings.h"

namespace orvella {

void AccountServiceCall::post(const BaseAPIFetcher& client, const std::string& pathWord, const Encodable& body,
                              DataCompletion completion) {
    // The path word is appended as is, for example the base URL + "nimbrelAuthentication", with no
    // separator added.
    auto url = URLText::makeURL(AppSettings::accountBaseURL() + pathWord);
    if (!url) {
        if (completion) completion(BaseAPIFetcher::DataResult::failure(BaseAPIFetcher::urlFailure()));
        return;
    }
    APIRequest request{*url, HTTPMethod::post, std::nullopt, HTTPBody::json};
    auto self = std::static_pointer_cast<const BaseAPIFetcher>(client.shared_from_this());
    // false: the reply is checked as an account-service reply, using the error triple.
    client.routerServer()->request(request, &body, self, false, std::move(completion));
}

}  // namespace orvella
