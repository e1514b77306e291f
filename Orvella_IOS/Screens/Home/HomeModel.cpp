/*
 * Fetches the account profile for a token and hands the reply to the model. The model stores the
 * profile and nudges Home on the main queue, unless the account session changed since the request
 * was sent. Push-token registration is passed straight to the shared API.
 */
#include "Orvella_IOS/Screens/Home/HomeModel.h"

#include "Orvella_IOS/Services/API/AccountAPI.h"
#include "Orvella_IOS/Services/API/NimbrelAPI.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "Orvella_IOS/Services/State/DebugPrint.h"
#include "platform/foundation/DispatchQueue.h"

namespace orvella {

using platform::foundation::DispatchQueue;

void HomeModel::getProfile(const std::string& tokenId) {
    // The reply keeps the model: it is handled also when Home is gone by then.
    auto model = shared_from_this();
    // The session read when the request is sent is compared again when the reply lands. A sign-out
    // or a new sign-in in between drops the reply.
    std::uint64_t session = AppPreferences::shared().accountSession();
    AccountAPI::shared()->nimbrelGetProfile(
        tokenId, [model, session](const Result<UserInfoAPIResponse, OrvellaAPIResponse>& result) {
            model->handleProfileResponse(result, session);
        });
}

void HomeModel::registerPushToken() { NimbrelAPI::shared()->registerPushToken(); }

void HomeModel::handleProfileResponse(const Result<UserInfoAPIResponse, OrvellaAPIResponse>& result,
                                      std::uint64_t session) {
    if (result.isFailure()) {
        DebugPrint::print("Profile request failed: " + result.error().description.value_or(""));
        return;
    }
    std::weak_ptr<HomeControllerProtocol> weak = controller_;
    // Home is held weakly, so a Home that is gone only skips the two calls, and the profile is
    // still stored. The reply's value is copied into the queued item.
    DispatchQueue::main().async([weak, info = result.value(), session] {
        if (AppPreferences::shared().accountSession() != session) {
            DebugPrint::print("Profile reply of an account that has signed out: dropped");
            return;
        }
        AppPreferences::shared().setUserInfo(info);
        if (auto c = weak.lock()) c->openPendingAuthorisation();
        // Home is locked again because openPendingAuthorisation may have released it. A missing
        // reset flag counts as false.
        if (auto c = weak.lock(); c && AppPreferences::shared().isResetFCM().value_or(false))
            c->startPushRegistrationTimer();
    });
}

}  // namespace orvella
