#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// Time-outs of the service calls, in seconds.
inline constexpr std::int64_t ZEPHAL_NORMAL_REQUEST_TIME_OUT = 120;
inline constexpr std::int64_t ZEPHAL_SIGNING_REQUEST_TIME_OUT = 180;
// The status with which the service refuses a token.
inline constexpr std::int64_t ACCESS_TOKE_EXPIRED_STATUS_CODE_APP = 401;

// The SDK's only road to the remote-authorisation service. Every request operation is a class
// operation that takes (ignored object, complete URL text, parameter object, completion, failure),
// returns at once and later runs exactly one of its two callbacks on the main queue.
//
// The status handed to both callbacks is a number object: a Value of kind Int holding the HTTP
// status of the reply, or 0 when no reply arrived (no connection, time-out, TLS failure).
// Receivers read it with integerValue().
//
// Headers: "Accept" "application/json", "Accept-Language" with the API language (none when the
// language table has no entry for the host's first preferred localisation), and "authorization"
// chosen from the URL by setAuthorizationValue. Connections always verify the server's chain
// and host name against the CAs of the configuration ("net.ca_file"); nothing turns that off.
// No grant body, token reply or authorization value is written to any log.
//
// Token rules: the five outer verbs (generalGetRequest, getRequest, gernalPostRequest,
// gernalPutRequest, gernalDeleteRequest) first renew an expired user token when the current
// user's device is registered, then call their `_genericCode` variant. One refresh is under way
// at a time: calls that find one running wait for its outcome and then go with the new token
// (or fail with the refresh's text and status). The operations marked "401 rule" hand a 401 to
// takeDesiredActionIfAccessTokenExpired, which drops the session when an SDK screen is showing;
// then neither callback runs. With no SDK screen showing a 401 reaches the failure callback as
// an ordinary failure with status 401.
class ZephalSDKHttpClient : public platform::foundation::Object {
public:
    using Value = platform::foundation::Value;
    // (response object: the decoded dictionary or array, absent for an empty body; status)
    using Completion = std::function<void(const Value& responseObject, const Value& status)>;
    // (failure text, status)
    using Failure = std::function<void(const std::string& failureText, const Value& status)>;
    // The GET of pending requests adds the absolute URL text of the reply (absent when no reply
    // arrived; "" when the refresh before it failed).
    using CompletionWithURL =
        std::function<void(const Value& responseObject, const Value& status, const std::optional<std::string>& url)>;
    using FailureWithURL =
        std::function<void(const std::string& failureText, const Value& status, const std::optional<std::string>& url)>;

    std::string className() const override { return "ZephalSDKHttpClient"; }

    // Client-built POST: the parameter dictionary form-encoded; no authorization; 120 s.
    static void postRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                            Completion onComplete, Failure onError);

    // Client-built GET with the bearer; 180 s; 401 rule.
    static void generalGetRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                  CompletionWithURL onComplete, FailureWithURL onError);
    static void generalGetRequest_genericCode(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                              CompletionWithURL onComplete, FailureWithURL onError);

    // Client-built GET with the bearer; 120 s; no 401 rule.
    static void getRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                           Completion onComplete, Failure onError);
    static void getRequest_genericCode(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                       Completion onComplete, Failure onError);

    // Client-built GET without "Accept" and authorization, with the component's own
    // "Accept-Language" list; 120 s.
    static void getRequest_ForTestURL(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                      Completion onComplete, Failure onError);

    // Hand-built POST, JSON body (form content type towards ".../authenticate"); 120 s; reads the
    // "authentication_methods" reply header; 401 rule.
    static void gernalPostRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                  Completion onComplete, Failure onError);
    static void gernalPostRequest_genericCode(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                              Completion onComplete, Failure onError);

    // Hand-built PUT, JSON body of a dictionary or an array; 180 s; 401 rule.
    static void gernalPutRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                 Completion onComplete, Failure onError);
    static void gernalPutRequest_genericCode(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                             Completion onComplete, Failure onError);

    // Hand-built DELETE, JSON body of a dictionary; 120 s; 401 rule.
    static void gernalDeleteRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                    Completion onComplete, Failure onError);
    static void gernalDeleteRequest_genericCode(const Value& ignored, const std::string& urlQuery,
                                                const Value& parameters, Completion onComplete, Failure onError);

    // Hand-built DELETE whose body is the parameter text; the reply body is handed over as data.
    static void deleteRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                              Completion onComplete, Failure onError);

    // Hand-built POSTs with a JSON body; 120 s.
    static void postRequestForOTPVerification(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                              Completion onComplete, Failure onError);
    static void postRequestToQRVerify(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                      Completion onComplete, Failure onError);
    static void otpGenerationPostRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                         Completion onComplete, Failure onError);
    // Hand-built POST without authorization; 60 s; 401 rule.
    static void getRegisteredDevices_PostRequest(const Value& ignored, const std::string& urlQuery,
                                                 const Value& parameters, Completion onComplete, Failure onError);

    // The "authorization" value for the URL: "Bearer <client token>" for the one-time-code and QR
    // checks, the enrolment, the about and the registered-devices calls; "" for the token grants
    // (last path component "authenticate"); "Bearer <user token>" for everything else.
    static std::string setAuthorizationValue(const std::string& url);
    // The service's language for the host's first preferred localisation, or absent.
    static std::optional<std::string> editedLanguageNameAsApiRequired();

    // The refresh-token grant for the current user, form-encoded to the server URL followed by
    // "/v1/authenticate". An accepted reply without an "access_token" counts as a failure (text
    // "ZEPHAL_COMMON_ERROR_MSG" localised, with the reply's status); a reply with one but
    // without a "refresh_token" reaches the completion with the refresh token just sent, which
    // stays valid. 401 rule.
    static void refereshToken(const Value& ignored, Completion onComplete, Failure onError);
    // The 401 rule. Not 401: false, nothing done. 401: hides the overlay; when an SDK screen is
    // showing (ZephalSDKSingleton::isCurrentPresentControllerShowing), drops the current
    // user's session (blank entry, back to the host's screen) and returns true; with no SDK
    // screen showing returns false, so that the caller reports an ordinary failure with status
    // 401.
    static bool takeDesiredActionIfAccessTokenExpired(std::int64_t statusCode);

    // Connection-delegate leftovers; each writes "did it" to the system log.
    void connectionDidFailWithError(const Value& connection, const Value& error);
    void connectionDidReceiveData(const Value& connection, const Value& data);
    void connectionDidFinishLoading(const Value& connection);
};

}  // namespace zephal
