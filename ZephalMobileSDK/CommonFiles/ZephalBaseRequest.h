#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/foundation/Value.h"

namespace zephal {

// Paths of the service's operations, appended to the server URL.
inline constexpr const char* ZEPHAL_GET_REGISTERED_DEVICES = "/v1/authorization/devices?user_id=";
inline constexpr const char* ZEPHAL_AUTHENTICATE_USER = "/v1/user/enrol";
inline constexpr const char* ZEPHAL_AUTHENTICATION_QUERY = "/v1/authenticate";
inline constexpr const char* ZEPHAL_AUTHENTICATION_QUERY_SDK = "/v1/authenticate";
inline constexpr const char* ZEPHAL_VERIFY_OTP_AUTHENTICATION = "/v1/authenticate";
inline constexpr const char* ZEPHAL_VERIFY_OTP_AUTHENTICATION_NEWIMPLEMENTATION = "/v1/authentication/otp/verify";
inline constexpr const char* ZEPHAL_QRCODE_VERIFICATION_QUERY = "/v1/authentication/qrcode";
inline constexpr const char* ZEPHAL_AUTHORIZE_SIGN_CANCEL_REQUEST = "/v1/authorization/request";
inline constexpr const char* ZEPHAL_AUTHORIZE_SIGN_REQUEST = "/v1/authorization/request";
inline constexpr const char* ZEPHAL_GET_PENDING_AUTH_REQUEST_QUERY = "/v1/authorization/request";
inline constexpr const char* ZEPHAL_PROCESS_AUTHORIZE_SIGN_REQUEST = "/v1/authorization/request";
inline constexpr const char* ZEPHAL_STATUS_OF_AUTHORIZE_REQUEST = "/v1/authorization/request";
inline constexpr const char* ZEPHAL_SIGNATURE_SETTINGS_QUERY = "/v1/users/profile/device/settings";
inline constexpr const char* ZEPHAL_USER_PROFILE_QUERY = "/v1/users/profile";
inline constexpr const char* ZEPHAL_REGISTER_DEVICE_FOR_PUSHNOTIFICATION_QUERY = "/v1/authorization/push/notification";
inline constexpr const char* ZEPHAL_DELETE_REGISTER_DEVICE_FOR_PUSHNOTIFICATION_QUERY = "/v1/authorization/push/notification";
inline constexpr const char* ZEPHAL_CREATE_CERTIFICATES = "/v1/authorization/certificate";
inline constexpr const char* ZEPHAL_REFRESH_TOKEN = "/v1/authenticate/revoke";
// "/v1/about" (ZEPHAL_ABOUT_QUERY) and "/v1/authorization/devices"
// (ZEPHAL_DELETE_REGISTER_DEVICE_QUERY) are in ZephalConstants.h.

// The grant type of the client-credentials log-in.
inline constexpr const char* ZEPHAL_AUTHENTICATIONTYPE = "client_credentials";
// The server version from which the push-token DELETE names the token in its path.
inline constexpr const char* SERVER_VERSION_6_DECIMAL_3 = "6.3";

// Log names of the activity lines of the requests.
inline constexpr const char* ZP_ABOUT_REQUEST = "About Request";
inline constexpr const char* ZP_ACCESS_TOKEN_REQUEST = "Access Token Request";
inline constexpr const char* ZP_DELETERED_REGISTERED_DEVICE = "Delete Registered Device Request";
inline constexpr const char* ZP_DEVICE_REGISTRATION_SETTINGS_REQUEST = "Device Registration Settings Request";
inline constexpr const char* ZP_GET_REGISTERED_DEVICE_REQUEST = "Get Registered Device Request";
inline constexpr const char* ZP_LOGIN_REQUEST = "Login Request";
inline constexpr const char* ZP_OTP_GENERATION_REQUEST = "OTP Generation Request";
inline constexpr const char* ZP_OTP_VERIFICATION_REQUEST = "OTP Verification Request";
inline constexpr const char* ZP_PENDING_AUTHORIZATION_REQUEST = "Pending Authorization Request";
inline constexpr const char* ZP_PROCESS_REMOTE_AUTH_SIGN = "Process Remote Auth Sign Request";
inline constexpr const char* ZP_REFRESH_TOKEN_REQUEST = "Refresh Token Request";
inline constexpr const char* ZP_REGISTERED_DEVICE_ID_NOTIFICATION = "Registered Device ID For Notification Request";
inline constexpr const char* ZP_REGISTER_A_DEVICE_REQUEST = "Registered A Device Request";
inline constexpr const char* ZP_REMOTE_AUTH_SIGNING_REQUEST = "Remote Auth Signing Request";
inline constexpr const char* ZP_REMOTE_AUTH_SIGN_CANCEL_REQUEST = "Remote Auth Sign Cancel Request";
inline constexpr const char* ZP_REMOVE_DEVICE_TOKEN_ON_LOGOUT = "Remove Device Token On Logout";
inline constexpr const char* ZP_REVOKE_TOKEN_REQUEST = "Revoke Token Request";
inline constexpr const char* ZP_STATUS_OF_REMOTE_AUTH_REQUEST = "Status Of Remote Auth Request";
inline constexpr const char* ZP_TEST_URL_REQUEST = "Test URL Request";
inline constexpr const char* ZP_USER_PROFILE_REQUEST = "User Profile Request";
inline constexpr const char* ZP_QRCODE_VERIFICATION_REQUEST = "QR Code Verification Request";

// The base of the request classes: activity lines of an API call, the URL helpers the classes
// share, and the one skeleton of a call (call()).
//
// Request objects are created with std::make_shared; a pending call keeps its request object
// and the caller object alive until its completion has run. The delegate stays a weak
// reference: one that is gone by then receives nothing. Every call ends in exactly one
// callback, on the main queue. The status argument of every callback is a Value of kind Int
// (read it with integerValue()); the first argument is the decoded reply on success and the
// failure text (a Value of kind String) on failure.
class ZephalBaseRequest : public platform::foundation::Object {
public:
    using Value = platform::foundation::Value;
    using ObjectRef = platform::foundation::ObjectRef;

    std::string className() const override { return "ZephalBaseRequest"; }

    // Activity lines at level "Debug": one with the log name and, with the flag, one with the URL
    // (resp. the reply, the failure text).
    void startRequest(const std::string& logName, const ObjectRef& classObject, const std::string& requestUrl, bool isLog);
    void successRequest(const std::string& logName, const ObjectRef& classObject, const Value& requestResponse, bool isLog);
    void failRequest(const std::string& logName, const ObjectRef& classObject, const Value& requestFailMessage, bool isLog);
    // One API-call-failure line at level "Info".
    void printGernalInfo(const std::string& text);
    // Whether the whole text is an http or https URL made of word characters, "-", "|", "_",
    // with at least one ".", "|" or "/" after the "://".
    bool validateUrl(const std::string& text);

    // The server URL kept in the user defaults under the empty key ("" when none).
    static std::string serverURL();
    // Server URL + path, every "//v1" replaced by "/v1".
    static std::string urlForPath(const std::string& path);
    // Replaces every "//v1" by "/v1".
    static std::string collapseDoubleSlash(std::string url);
    // An identifier percent-encoded for a path segment or a query value.
    static std::string encodeIdentifier(const std::string& identifier);

protected:
    // Which activity lines a call writes: all of them; the success lines without the reply
    // (token replies); no success lines; none at all.
    enum class Lines { All, SuccessWithoutReply, NoSuccess, None };

    struct CallOptions {
        Lines lines = Lines::All;
        // The text of the second start line when it is not the URL.
        std::optional<std::string> loggedURL;
        // A failure's text also goes to the system log, before the failure lines.
        bool failureToSystemLog = false;
        // On success, after the success lines and before the callback: work on the reply, which
        // may also change what the callback carries.
        std::function<void(Value& reply, Value& status)> beforeCallback;
    };

    // The skeleton of every call of a request class. Writes the start lines and sends through
    // `verb`, a request operation of ZephalSDKHttpClient (ignored object, URL, parameters,
    // completion, failure). The pending call keeps this request (when a std::shared_ptr owns it)
    // and the caller object alive until its completion has run; there it writes the success or
    // failure lines and sends exactly one callback to the delegate of that moment, read through
    // the weak reference: `callback` is the delegate's method (reply or failure text, status),
    // or a function (delegate, reply or failure text, status, succeeded) for a callback of
    // another shape.
    // With the default options. (An overload rather than a default argument: the options' member
    // initialisers are not usable as a default argument inside the class that declares them.)
    template <class Delegate, class Verb, class Callback>
    void call(const std::string& logName, Verb verb, const std::string& url, const Value& parameters,
              const ObjectRef& classObject, const std::weak_ptr<Delegate>& delegate, Callback callback) {
        call(logName, std::move(verb), url, parameters, classObject, delegate, std::move(callback), CallOptions{});
    }

    template <class Delegate, class Verb, class Callback>
    void call(const std::string& logName, Verb verb, const std::string& url, const Value& parameters,
              const ObjectRef& classObject, const std::weak_ptr<Delegate>& delegate, Callback callback,
              CallOptions options) {
        writeStartLines(logName, classObject, options.loggedURL.value_or(url), options.lines);
        auto keep = retainSelf();
        auto shared = std::make_shared<const CallOptions>(std::move(options));
        const std::weak_ptr<Delegate>* current = &delegate;  // a member of this request, kept alive
        verb(Value(), url, parameters,
             [this, keep, classObject, logName, current, callback, shared](const Value& response, const Value& status,
                                                                           const auto&...) {
                 Value reply = response;
                 Value code = status;
                 writeSuccessLines(logName, classObject, reply, shared->lines);
                 if (shared->beforeCallback) shared->beforeCallback(reply, code);
                 deliver(*current, callback, reply, code, true);
             },
             [this, keep, classObject, logName, current, callback, shared](const std::string& text, const Value& status,
                                                                           const auto&...) {
                 writeFailureLines(logName, classObject, text, shared->lines, shared->failureToSystemLog);
                 deliver(*current, callback, Value(text), status, false);
             });
    }

    // Sends the callback to the delegate when it is still there.
    template <class Delegate, class Callback>
    static void deliver(const std::weak_ptr<Delegate>& delegate, const Callback& callback, const Value& reply,
                        const Value& status, bool succeeded) {
        auto d = delegate.lock();
        if (!d) return;
        if constexpr (std::is_member_function_pointer_v<Callback>) ((*d).*callback)(reply, status);
        else callback(*d, reply, status, succeeded);
    }

    // This request, owned, for a pending call to hold until its completion has run (null when
    // the object is not owned by a std::shared_ptr; the caller then keeps it alive).
    std::shared_ptr<ZephalBaseRequest> retainSelf() {
        return std::static_pointer_cast<ZephalBaseRequest>(weak_from_this().lock());
    }

private:
    void writeStartLines(const std::string& logName, const ObjectRef& classObject, const std::string& url, Lines lines);
    void writeSuccessLines(const std::string& logName, const ObjectRef& classObject, const Value& reply, Lines lines);
    void writeFailureLines(const std::string& logName, const ObjectRef& classObject, const std::string& text, Lines lines,
                           bool toSystemLog);
};

}  // namespace zephal
