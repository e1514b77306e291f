/*
 * Registers the device's push token with the remote-authorisation service and does nothing with
 * the outcome.
 */
#include "Orvella_IOS/Services/API/NimbrelAPI.h"

#include "Orvella_IOS/Services/API/RegisterFCMAPIBody.h"
#include "Orvella_IOS/Services/Network/EmptyAPI.h"
#include "Orvella_IOS/Services/Network/RouterNetworkService.h"
#include "Orvella_IOS/Services/Network/SharedInstance.h"
#include "Orvella_IOS/Services/Network/URLText.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"

namespace orvella {

std::shared_ptr<NimbrelAPI> NimbrelAPI::shared() { return SharedInstance<NimbrelAPI>::get(); }

void NimbrelAPI::registerPushToken() const {
    auto headers = bearerHeaders();  // also makes the user the SDK's current user
    const AppPreferences& preferences = AppPreferences::shared();
    // A missing push token is sent as "" rather than skipping the request.
    RegisterFCMAPIBody body(preferences.fcmToken().value_or(""), "IOS");
    // When no server URL is stored, the address is kPushPath alone.
    auto url = URLText::makeURL(preferences.urlNimbrel().value_or("") + kPushPath);
    // There is no completion, so a URL that cannot be made ends the call silently.
    if (!url) return;
    APIRequest request{*url, HTTPMethod::post, headers, HTTPBody::json};
    auto self = std::static_pointer_cast<const BaseAPIFetcher>(shared_from_this());
    // true makes handleResponse read errors in the remote-authorisation format rather than as the
    // account triple.
    routerServer()->request(request, &body, self, true, [](const DataResult& checked) {
        if (checked.isSuccess()) (void)EmptyAPI::decode(checked.value());  // read, and otherwise ignored
    });
}

}  // namespace orvella
