/*
 * Fetches the connection parameters and signs in. The replies arrive on a session queue, and every
 * write of preferences and every route runs in a main-queue item. requestParamCache sends the
 * cache request, and handleParamCacheResponse splits its reply into a Connection. login captures
 * the current account session and passes each reply to handleLoginResponse, which on the main
 * queue drops a stale reply, hands a success to afterLogin or shows the failure, and always
 * removes the loading cover. afterLogin stores the token, the remember-account flag and the
 * account name before it routes.
 */
#include "Orvella_IOS/Screens/Login/LoginModel.h"

#include "Orvella_IOS/Services/API/AuthenticateAPI.h"
#include "Orvella_IOS/Services/Push/PushToken.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "Orvella_IOS/Services/State/AppSettings.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace orvella {

using platform::foundation::DispatchQueue;
using platform::foundation::UserDefaults;
using platform::foundation::Value;

void LoginModel::requestParamCache() {
    // The handler is a static member, so the request holds no model: a reply that arrives after
    // the screen is gone still stores its parameters.
    AuthenticateAPI::shared()->getApParamCache(kParamCode, kParamType, &LoginModel::handleParamCacheResponse);
}

std::optional<LoginModel::Connection> LoginModel::connectionFromParamValue(const std::string& paramValue) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The `<=` lets the piece after the last ";" be read: for "h;s;i" the loop takes "h", then
    // "s", then "i" with end set to the size, and stops once start passes the size.
    while (start <= paramValue.size()) {
        std::size_t end = paramValue.find(';', start);
        if (end == std::string::npos) end = paramValue.size();
        // Empty pieces are skipped, so "h;;s;i" still gives three pieces, while ";s;i" gives two
        // and is refused.
        if (end > start) pieces.push_back(paramValue.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() != 3) return std::nullopt;
    // The value holds the URL, then the secret, then the id; "h;s;i" gives the URL "h" followed by
    // AppSettings::kRemoteAuthPath.
    return Connection{pieces[0] + AppSettings::kRemoteAuthPath, pieces[1], pieces[2]};
}

void LoginModel::handleParamCacheResponse(const CacheAPIResponse& response) {
    if (!response.apParam.paramValue) return;
    auto connection = connectionFromParamValue(*response.apParam.paramValue);
    if (!connection) return;
    // The preferences are written on the main queue, like every other preferences write in this
    // model.
    DispatchQueue::main().async([connection = *connection] {
        auto& preferences = AppPreferences::shared();
        preferences.setUrlNimbrel(connection.urlNimbrel);
        preferences.setClientSecret(connection.clientSecret);
        preferences.setClientId(connection.clientId);
    });
}

void LoginModel::login(const LoginAPIBody& body, bool isSaveAccount, const std::optional<std::string>& accountOld) {
    if (auto c = controller()) c->showLoading();
    // The captured shared pointer keeps the model alive until the reply arrives, even if the
    // screen has gone.
    auto self = shared_from_this();
    // The account session at send time; handleLoginResponse compares it with the session current
    // when the reply is handled.
    std::uint64_t session = AppPreferences::shared().accountSession();
    AuthenticateAPI::shared()->nimbrelAuthentication(
        body,
        [self, body, isSaveAccount, accountOld, session](const Result<LoginAPIResponse, OrvellaAPIResponse>& result) {
            self->handleLoginResponse(result, body, isSaveAccount, accountOld, session);
        });
}

void LoginModel::handleLoginResponse(const Result<LoginAPIResponse, OrvellaAPIResponse>& result,
                                     const LoginAPIBody& body, bool isSaveAccount,
                                     const std::optional<std::string>& accountOld, std::uint64_t session) {
    // One main-queue item: store and route (or report), then remove the cover. The screen is
    // reached only there, so it is never held, or let go, on the session's queue.
    auto self = shared_from_this();
    DispatchQueue::main().async([self, result, body, isSaveAccount, accountOld, session] {
        // This empty branch drops the reply but still falls through to hiding the cover below.
        if (AppPreferences::shared().accountSession() != session) {
            // Someone else has signed in (or out) meanwhile: this reply is no one's now.
        } else if (result.isSuccess()) {
            self->afterLogin(result.value(), body, isSaveAccount, accountOld);
        } else if (auto c = self->controller()) {
            const OrvellaAPIResponse& failure = result.error();
            std::string message = failure.description.value_or("");
            // A failure with error code "06" shows its description as a toast, and any other
            // failure shows it as an alert; a missing description shows an empty message.
            if (failure.errorCode && *failure.errorCode == "06") c->showToast(message);
            else c->showErrorAlert(message);
        }
        // Reached on every branch, so the cover shown by login always goes, even for a dropped
        // reply.
        if (auto c = self->controller()) c->hideLoading();
    });
}

void LoginModel::afterLogin(const LoginAPIResponse& reply, const LoginAPIBody& body, bool isSaveAccount,
                            const std::optional<std::string>& accountOld) {
    auto& preferences = AppPreferences::shared();
    // The token and name of this account, and no profile: an earlier account's is not this one's.
    preferences.signIn(reply.tokenId.value_or(""), body.userName);
    UserDefaults::standard().setBool(isSaveAccount, kIsSaveAccountKey);

    // The push token is reset when no account was remembered at load or when a different account
    // signs in; signing in again as the remembered account keeps it.
    if (!accountOld || *accountOld != body.userName) {
        PushToken::reset();
        preferences.setIsResetFCM(true);
    }
    // Stored even when isSaveAccount is false; viewDidLoad fills the field only when the remember
    // flag is also true.
    UserDefaults::standard().setObject(Value(body.userName), kAccountKey);

    auto c = controller();
    if (!c) return;
    // An authChanged of 0 routes to the first-login password change; an absent or any other value
    // goes to the main tab bar.
    if (reply.authChanged && *reply.authChanged == 0) c->showChangePasswordFirst();
    else c->showMainTabBar();
}

}  // namespace orvella
