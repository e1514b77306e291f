/*
 * Sends the password screens' account-service requests and brings every reply back to the main
 * queue for the screen. Each operation shows the loading cover and captures the model in the
 * request's callback, so the model outlives the screen's hold on it. A password change goes to
 * handleChangePasswordResponse; every other reply goes to handleResponse with the controller
 * method to run on success. Both handlers hide the cover at the end of the same main-queue item,
 * whatever the outcome.
 */
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstModel.h"

#include "Orvella_IOS/Screens/Password/FailureReport.h"
#include "Orvella_IOS/Services/API/AccountAPI.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "platform/foundation/DispatchQueue.h"

namespace orvella {

using platform::foundation::DispatchQueue;
using Controller = ChangePasswordFirstControllerProtocol;

void ChangePasswordFirstModel::sendOtp() {
    if (auto c = controller()) c->showLoading();
    auto self = shared_from_this();
    // startTimerOtp is the success continuation, so the countdown restarts only once the service
    // has accepted the request.
    AccountAPI::shared()->nimbrelSendOtp([self](const Result<OrvellaAPIResponse, OrvellaAPIResponse>& result) {
        self->handleResponse(result, &Controller::startTimerOtp);
    });
}

void ChangePasswordFirstModel::changePassword(const ChangePasswordAPIBody& body) {
    if (auto c = controller()) c->showLoading();
    auto self = shared_from_this();
    // The session is read before sending, so the reply is checked against the account that asked,
    // not against whichever account is signed in when it arrives.
    std::uint64_t session = AppPreferences::shared().accountSession();
    AccountAPI::shared()->nimbrelChangePassword(
        body, [self, session](const Result<ChangePasswordAPIResponse, OrvellaAPIResponse>& result) {
            self->handleChangePasswordResponse(result, session);
        });
}

void ChangePasswordFirstModel::setPassword(const ChangePasswordAPIBody& body) {
    if (auto c = controller()) c->showLoading();
    auto self = shared_from_this();
    AccountAPI::shared()->nimbrelSetPassword(body, [self](const Result<OrvellaAPIResponse, OrvellaAPIResponse>& result) {
        // A forgotten password set with the code goes straight to the success continuation; no
        // token is stored on this path.
        self->handleResponse(result, &Controller::handleChangePasswordSuccess);
    });
}

void ChangePasswordFirstModel::resendForgotPasswordOtp(const OtpForgotPasswordAPIBody& body) {
    if (auto c = controller()) c->showLoading();
    auto self = shared_from_this();
    AccountAPI::shared()->nimbrelForgotPassword(
        body, [self](const Result<OrvellaAPIResponse, OrvellaAPIResponse>& result) {
            self->handleResponse(result, &Controller::startTimerOtp);
        });
}

void ChangePasswordFirstModel::handleChangePasswordResponse(
    const Result<ChangePasswordAPIResponse, OrvellaAPIResponse>& result, std::uint64_t session) {
    auto self = shared_from_this();
    // All of the handling below runs in one main-queue item, which is where AppPreferences and the
    // screen are touched.
    DispatchQueue::main().async([self, result, session] {
        // On a session mismatch no token is stored and neither success nor failure is shown, but
        // the cover is still hidden below.
        if (AppPreferences::shared().accountSession() != session) {
            // The account that asked has signed out: its new token is no one's now.
        } else if (result.isSuccess()) {
            // A reply that names no new token leaves the current one rather than none at all.
            const auto& token = result.value().tokenId;
            if (token && !token->empty()) AppPreferences::shared().setTokenId(*token);
            if (auto c = self->controller()) c->handleChangePasswordSuccess();
        } else if (auto c = self->controller()) {
            FailureReport::show(*c, result.error());
        }
        // The controller is looked up again, so the cover goes after the success or failure path
        // has run; a screen released meanwhile is skipped.
        if (auto c = self->controller()) c->hideLoading();
    });
}

void ChangePasswordFirstModel::handleResponse(const Result<OrvellaAPIResponse, OrvellaAPIResponse>& result,
                                              Continuation continuation) {
    auto self = shared_from_this();
    DispatchQueue::main().async([self, result, continuation] {
        if (auto c = self->controller()) {
            // continuation is a pointer to a member of the controller protocol, so with
            // &Controller::startTimerOtp this line calls c->startTimerOtp().
            if (result.isSuccess()) ((*c).*continuation)();
            else FailureReport::show(*c, result.error());
        }
        if (auto c = self->controller()) c->hideLoading();
    });
}

}  // namespace orvella
