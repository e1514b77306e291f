/*
 * Serves the remote-authorisation HTTP API. A fixed route table maps a method and a path below the
 * service's base path to an endpoint, an access guard and a handler method. handle() matches the
 * call and logs it, and on non-admin routes it lets a scripted reply answer first. It then checks
 * the bearer token or admin secret, runs the handler, and may overwrite the result with a scripted
 * after-reply. Handlers parse JSON or form bodies, work through the ServiceState, PushChannel,
 * Outbox and certificate authority held in the context, and shape every failure through error().
 * The static push helpers enqueue one message on each of a user's push tokens.
 */
#include "services/remote_auth/RemoteAuthRoutes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include <strings.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JSONSerialization.h"
#include "services/common/CodeLimits.h"
#include "services/common/ConnectionPool.h"
#include "services/common/JsonMembers.h"
#include "services/common/NameTable.h"
#include "services/remote_auth/AuthorisationXml.h"
#include "services/remote_auth/DeviceCertificateAuthority.h"
#include "services/remote_auth/Outbox.h"
#include "services/remote_auth/PushChannel.h"
#include "services/remote_auth/QrPicture.h"
#include "services/remote_auth/Timestamp.h"

namespace services::remote_auth {

using common::JsonMembers;
using nlohmann::json;
using platform::foundation::Base64;
using platform::foundation::Clock;
using platform::foundation::Value;
using Answer = ServiceState::Answer;
using Outcome = ServiceState::Check::Outcome;

// ---------------------------------------------------------------------------------------------
// The table

const std::vector<RemoteAuthRoutes::Route>& RemoteAuthRoutes::table() {
    using R = RemoteAuthRoutes;
    using E = Endpoint;
    using G = Guard;
    // Built once, on first use. match() walks these routes in this order, and the first route
    // whose method and whole path fit wins. The two push-notification DELETE routes share a
    // handler; pushDelete tells them apart by whether a capture exists. Patterns are relative to
    // RemoteAuthService::kBasePath.
    static const std::vector<Route> routes{
        {"POST", "/v1/authenticate", E::Authenticate, G::Anyone, &R::authenticate},
        {"POST", "/v1/authenticate/revoke", E::Revoke, G::UserToken, &R::revoke},
        {"GET", "/v1/users/profile", E::UserProfile, G::UserToken, &R::userProfile},
        {"GET", "/v1/about", E::About, G::ClientToken, &R::about},
        {"POST", "/v1/user/enrol", E::Enrol, G::ClientToken, &R::enrol},
        {"POST", "/v1/authentication/otp/verify", E::OtpVerify, G::ClientToken, &R::otpVerify},
        {"POST", "/v1/authentication/qrcode", E::QrCodeVerify, G::ClientToken, &R::qrVerify},
        {"GET", "/v1/users/profile/device/settings", E::DeviceSettings, G::UserToken, &R::deviceSettings},
        {"GET", "/v1/authorization/devices", E::RegisteredDevices, G::ClientToken, &R::registeredDevices},
        {"DELETE", "/v1/authorization/devices/([^/]+)", E::DeleteDevice, G::UserToken, &R::deleteDevice},
        {"POST", "/v1/authorization/certificate", E::Certificate, G::UserToken, &R::certificate},
        {"GET", "/v1/authorization/request", E::PendingRequest, G::UserToken, &R::pendingRequest},
        {"PUT", "/v1/authorization/request/([^/]+)", E::SignedResult, G::UserToken, &R::signedResult},
        {"DELETE", "/v1/authorization/request/([^/]+)", E::CancelRequest, G::UserToken, &R::cancelRequest},
        {"POST", "/v1/authorization/push/notification", E::PushRegister, G::UserToken, &R::pushRegister},
        {"DELETE", "/v1/authorization/push/notification", E::PushDelete, G::UserToken, &R::pushDelete},
        {"DELETE", "/v1/authorization/push/notification/(.+)", E::PushDelete, G::UserToken, &R::pushDelete},
        {"GET", "/push/v1/poll", E::PushPoll, G::Anyone, &R::pushPoll},
        {"DELETE", "/push/v1/token", E::PushWithdraw, G::Anyone, &R::pushWithdraw},
        {"POST", "/admin/push", E::Admin, G::Admin, &R::adminPush},
        {"POST", "/admin/requests", E::Admin, G::Admin, &R::adminCreateRequest},
        {"GET", "/admin/requests/([0-9]{1,17})", E::Admin, G::Admin, &R::adminRequest},
        {"GET", "/admin/users/([^/]+)/codes", E::Admin, G::Admin, &R::adminCodes},
        {"GET", "/admin/users/([^/]+)/qrcode\\.png", E::Admin, G::Admin, &R::adminQrPicture},
        {"GET", "/admin/users/([^/]+)/pushes", E::Admin, G::Admin, &R::adminPushes},
        {"GET", "/admin/messages", E::Admin, G::Admin, &R::adminMessages},
        {"GET", "/admin/connections", E::Admin, G::Admin, &R::adminConnections},
        {"POST", "/admin/script", E::Admin, G::Admin, &R::adminScript},
        {"POST", "/admin/settings", E::Admin, G::Admin, &R::adminSettings},
    };
    return routes;
}

// ---------------------------------------------------------------------------------------------
// Small pieces

namespace {

const common::NameTable<Endpoint>& endpointNames() {
    // Maps each endpoint to the name used in logs and in scripted replies; adminScript looks
    // endpoints up by these names. Unrouted is included because handle() logs calls that match no
    // route.
    static const common::NameTable<Endpoint> names{
        {Endpoint::Authenticate, "authenticate"}, {Endpoint::About, "about"}, {Endpoint::Enrol, "enrol"},
        {Endpoint::OtpVerify, "otp_verify"}, {Endpoint::QrCodeVerify, "qrcode"},
        {Endpoint::DeviceSettings, "device_settings"}, {Endpoint::RegisteredDevices, "devices"},
        {Endpoint::DeleteDevice, "delete_device"}, {Endpoint::Certificate, "certificate"},
        {Endpoint::PendingRequest, "pending_request"}, {Endpoint::SignedResult, "signed_result"},
        {Endpoint::CancelRequest, "cancel_request"}, {Endpoint::PushRegister, "push_register"},
        {Endpoint::PushDelete, "push_delete"}, {Endpoint::PushPoll, "push_poll"},
        {Endpoint::PushWithdraw, "push_withdraw"}, {Endpoint::Revoke, "revoke"},
        {Endpoint::UserProfile, "user_profile"}, {Endpoint::Admin, "admin"}, {Endpoint::Unrouted, "unrouted"}};
    return names;
}

HttpReply jsonReply(int status, const json& body) { return HttpReply::withJson(status, body.dump()); }

// The 401 every token guard returns. It adds the Bearer WWW-Authenticate challenge to the common
// error body.
HttpReply unauthorized() {
    HttpReply r = RemoteAuthRoutes::error(401, "invalid_token", "The access token is invalid or has expired");
    r.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\"");
    return r;
}

HttpReply notJsonObject() { return RemoteAuthRoutes::error(400, "invalid_request", "The request body is not a JSON object"); }

// The user's codes cool off: no code is sent or checked for `secondsLeft` more. The SDK shows
// the description in its alert, so the person reads why and for how long.
HttpReply codesLocked(double secondsLeft) {
    // The text shows whole minutes, while Retry-After below rounds the seconds up. For example,
    // 90.2 seconds left gives "Retry-After: 91".
    const int minutes = common::CodeLimits::minutesOf(secondsLeft);
    HttpReply r = RemoteAuthRoutes::error(
        429, "too_many_attempts",
        "Too many one-time codes were asked for or wrong ones tried; try again in " + std::to_string(minutes) +
            (minutes == 1 ? " minute" : " minutes"));
    r.headers.emplace_back("Retry-After", std::to_string(static_cast<long>(std::ceil(secondsLeft))));
    return r;
}

HttpReply unknownPushToken() { return RemoteAuthRoutes::error(404, "unknown_token", "The push token is not registered"); }

// Characters of a UTF-8 text (continuation bytes do not count).
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A device id holds letters, digits, "-" and "_" only (the SDK draws 32 lower-case hexadecimal
// characters), so that its deletion's path carries it as it is: an id with "/" could never be
// named there (the route takes one segment), and a NUL, "%", a blank or the dots of a dot segment
// reach the route other than they were registered, or not at all. An id that cannot be deleted
// would keep one of the user's places for good.
bool isDeviceId(std::string_view id) {
    // An empty id is refused as well. The check is bytewise, so any non-ASCII byte fails it.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

HttpReply notADeviceId() {
    return RemoteAuthRoutes::error(400, "invalid_request", "The \"device_id\" may hold only letters, digits, \"-\" and \"_\"");
}

// The first value of each field of a form body.
std::map<std::string, std::string> parseForm(const std::string& body) {
    std::map<std::string, std::string> out;
    // emplace leaves an existing key untouched, so a repeated field keeps its first value.
    common::forEachFormField(body, [&](std::string name, std::string value) { out.emplace(std::move(name), std::move(value)); });
    return out;
}

// The grant fields of a token request: a form body, or (as some clients send it) a JSON object.
std::map<std::string, std::string> grantFields(const HttpCall& call) {
    // A body whose first non-blank character is "{" is read as JSON. Invalid JSON or a non-object
    // then yields an empty map, and non-string members are dropped. Any other body is parsed as a
    // form.
    std::size_t first = call.body.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && call.body[first] == '{') {
        std::map<std::string, std::string> out;
        json j = json::parse(call.body, nullptr, false);
        if (j.is_object())
            for (auto& [k, v] : j.items())
                if (v.is_string()) out[k] = v.get<std::string>();
        return out;
    }
    return parseForm(call.body);
}

std::optional<json> jsonBody(const HttpCall& call) {
    // With exceptions disabled, malformed JSON comes back discarded rather than throwing. Both
    // that and a valid non-object give nullopt.
    json j = json::parse(call.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

std::string stringMember(const json& j, const char* key) {
    auto it = j.find(key);
    // A missing or non-string member reads as empty, so callers treat "absent" and "wrong type"
    // alike.
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A boolean is taken as it is and a number counts when non-zero. A string is judged by
// Value::boolValue. Any other type, or a missing key, is false.
bool truthy(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) return Value(it->get<std::string>()).boolValue();
    return false;
}

json valueToJson(const Value& v) {
    // Yields JSON null when the Value cannot be converted.
    auto j = platform::foundation::JSONSerialization::toJson(v);
    return j ? *j : json(nullptr);
}

json grantJson(const TokenGrant& g) {
    return json{{"access_token", g.accessToken}, {"refresh_token", g.refreshToken}, {"expires_in", g.expiresIn},
                {"token_type", "Bearer"}};
}

// Numeric, component by component ("6.10" is newer than "6.9").
int compareVersions(const std::string& a, const std::string& b) {
    // Each loop reads one dot-separated component as a number. Non-digit characters count as 0 but
    // still shift the number, and a missing component counts as 0, so "6.3" equals "6.3.0". "6.10"
    // against "6.9" gives 10 > 9, so the result is 1. ++i, ++j steps over the dot; an index past
    // the end simply fails the size checks.
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        long x = 0, y = 0;
        while (i < a.size() && a[i] != '.') x = x * 10 + (std::isdigit(static_cast<unsigned char>(a[i])) ? a[i] - '0' : 0), ++i;
        while (j < b.size() && b[j] != '.') y = y * 10 + (std::isdigit(static_cast<unsigned char>(b[j])) ? b[j] - '0' : 0), ++j;
        if (x != y) return x < y ? -1 : 1;
        ++i, ++j;
    }
    return 0;
}

std::string bearerToken(const HttpCall& call) {
    std::string header = call.header("Authorization").value_or("");
    // The scheme is matched case-insensitively. There must be at least one character after "Bearer
    // ", otherwise the result is empty. Surrounding spaces are trimmed, so "bearer   abc " yields
    // "abc".
    if (header.size() < 8 || strncasecmp(header.c_str(), "Bearer ", 7) != 0) return {};
    std::string token = header.substr(7);
    token.erase(0, token.find_first_not_of(' '));
    while (!token.empty() && token.back() == ' ') token.pop_back();
    return token;
}

// A request id as it appears in a path: digits only, short enough for a 64-bit number.
std::optional<std::int64_t> transactionIdOf(const std::string& text) {
    // At most 17 digits, which always fits in int64. Empty, longer or non-digit text gives
    // nullopt, and the state layer receives that as is.
    if (text.empty() || text.size() >= 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}


// How the refusals of a signed result or a cancel read.
struct AnswerText {
    Answer answer;
    int status;
    const char* error;
    const char* description;
};
// refusal() looks an Answer up in this table; the first entry with that value wins.
const AnswerText kAnswerTexts[] = {
    {Answer::Unknown, 404, "request_not_found", "The authorisation request is not known"},
    {Answer::Expired, 408, "request_expired", "The authorisation request has expired"},
    {Answer::AlreadyAnswered, 409, "request_answered", "The authorisation request was already answered"},
    {Answer::NotAcceptableXml, 400, "invalid_request", "The signed request is not acceptable XML"},
    {Answer::NoSignature, 400, "invalid_signature", "The signed request carries no valid Signature element"},
    {Answer::DigestMismatch, 400, "invalid_signature", "The digest method does not match the request"},
    {Answer::SignatureNotBase64, 400, "invalid_signature", "The signature value is not Base64"},
    {Answer::DigestUnsupported, 400, "invalid_signature", "The digest method is not supported"},
    {Answer::NoMatchingDevice, 400, "invalid_request",
     "The signed request does not match the pending request of a registered device"},
    {Answer::SignatureInvalid, 400, "invalid_signature", "The signature does not verify against the registered device key"},
};

HttpReply refusal(Answer answer) {
    for (const auto& t : kAnswerTexts)
        if (t.answer == answer) return RemoteAuthRoutes::error(t.status, t.error, t.description);
    // Any Answer missing from the table is reported as a 500.
    return RemoteAuthRoutes::error(500, "server_error", "The service failed to handle the request");
}

const char* stateName(AuthorisationRequest::State state) {
    switch (state) {
        case AuthorisationRequest::State::Pending: return "PENDING";
        case AuthorisationRequest::State::Authorised: return "AUTHORISED";
        case AuthorisationRequest::State::Declined: return "DECLINED";
        case AuthorisationRequest::State::Expired: return "EXPIRED";
    }
    // Reached only for a State value outside the four named cases.
    return "UNKNOWN";
}

}  // namespace

std::string endpointName(Endpoint endpoint) { return endpointNames().nameOf(endpoint); }
std::optional<Endpoint> endpointFromName(const std::string& name) { return endpointNames().find(name); }

ScriptedReply ScriptedReply::unauthorized(int times) {
    // The scripted form copies the headers too, so a scripted 401 carries the same
    // WWW-Authenticate challenge as a real one.
    HttpReply r = remote_auth::unauthorized();
    ScriptedReply s = withStatus(r.status, r.body, r.contentType, times);
    s.headers = r.headers;
    return s;
}

HttpReply RemoteAuthRoutes::error(int status, const std::string& code, const std::string& description) {
    // The description is sent twice, under error_description and under Message, so clients that
    // read either key find it.
    return jsonReply(status, json{{"error", code}, {"error_description", description}, {"Message", description}});
}

// ---------------------------------------------------------------------------------------------
// Dispatch

RemoteAuthRoutes::RemoteAuthRoutes(Context context) : c_(std::move(context)) {
    // patterns_ stays index-aligned with table(). A pattern with no regex metacharacter is kept as
    // nullopt and compared as plain text. Any other pattern is compiled once here rather than on
    // each call.
    for (const Route& r : table()) {
        const bool plain = std::string_view(r.pattern).find_first_of("()[]{}.*+?|^$\\") == std::string_view::npos;
        patterns_.push_back(plain ? std::nullopt : std::optional<std::regex>(r.pattern));
    }
}

const RemoteAuthRoutes::Route* RemoteAuthRoutes::match(HttpCall& call) const {
    const std::string_view base = RemoteAuthService::kBasePath;
    // Calls outside the base path never match. rest keeps the leading "/" that the table's
    // patterns begin with.
    if (call.path.compare(0, base.size(), base) != 0) return nullptr;
    const std::string rest = call.path.substr(base.size());
    const auto& routes = table();
    for (std::size_t i = 0; i < routes.size(); ++i) {
        if (call.method != routes[i].method) continue;
        // A pattern without groups or wildcards is its path, compared as text.
        if (!patterns_[i]) {
            if (rest != routes[i].pattern) continue;
            call.captures.clear();
            return &routes[i];
        }
        std::smatch m;
        // regex_match requires the whole rest to fit. "/admin/requests/123/x" therefore misses
        // "/admin/requests/([0-9]{1,17})".
        if (!std::regex_match(rest, m, *patterns_[i])) continue;
        // Captures from an earlier match are cleared so that handlers see only this route's
        // groups, in group order.
        call.captures.clear();
        for (std::size_t g = 1; g < m.size(); ++g) call.captures.push_back(m[g].str());
        return &routes[i];
    }
    return nullptr;
}

HttpReply RemoteAuthRoutes::handle(const std::shared_ptr<HttpCall>& shared) {
    HttpCall& call = *shared;
    const Route* route = match(call);
    // Every call is logged, unrouted ones included, before any guard runs.
    c_.log.add(route ? route->endpoint : Endpoint::Unrouted, call);
    if (!route) return HttpReply::withStatus(404);
    std::optional<common::ScriptedReply> afterHandling;
    // Scripted replies for non-admin routes are consulted before authentication, so a script can
    // answer a call that carries no token. The script may also set afterHandling instead of
    // answering now.
    if (route->guard != Guard::Admin)
        if (auto s = c_.scripts.answer(route->endpoint, call.reusedConnection, true, afterHandling)) return *s;

    Holder caller;
    switch (route->guard) {
        case Guard::Anyone: break;
        case Guard::ClientToken:
        case Guard::UserToken: {
            auto kind = route->guard == Guard::ClientToken ? ServiceState::TokenKind::Client : ServiceState::TokenKind::User;
            // The token must be of the kind the route asks for; a missing Authorization header
            // yields an empty token. The holder found becomes the caller passed to the handler.
            auto holder = c_.state.bearer(bearerToken(call), kind);
            if (!holder) return unauthorized();
            caller = *holder;
            break;
        }
        case Guard::Admin:
            // Admin routes need the secret in the X-Admin-Secret header. A missing header is
            // checked as an empty secret.
            if (!c_.state.adminAllowed(call.header("X-Admin-Secret").value_or("")))
                return error(403, "forbidden", "Administration needs the admin secret");
            break;
    }
    HttpReply reply;
    try {
        reply = (this->*route->handler)(call, caller);
    } catch (const std::exception&) {
        return error(500, "server_error", "The service failed to handle the request");
    }
    // The scripted status always replaces the handler's status. The body and content type are
    // replaced only when the script gives a body.
    if (afterHandling) {
        reply.status = afterHandling->status;
        if (!afterHandling->body.empty()) {
            reply.body = afterHandling->body;
            reply.contentType = afterHandling->contentType;
        }
    }
    return reply;
}

// ---------------------------------------------------------------------------------------------
// Operations

HttpReply RemoteAuthRoutes::authenticate(const HttpCall& call, const Holder&) {
    // grantFields returns a std::map, and operator[] inserts an empty value for a missing field.
    // The references taken below stay valid because std::map never moves its elements when later
    // lookups insert.
    auto f = grantFields(call);
    const std::string& clientId = f["client_id"];
    if (!c_.state.clientValid(clientId, f["client_secret"])) return error(401, "invalid_client", "Client authentication failed");
    const std::string& grant = f["grant_type"];
    if (grant == "client_credentials") {
        TokenGrant g = c_.state.issueClientToken(clientId);
        if (g.accessToken.empty()) return error(500, "server_error", "The client token cannot be issued");
        // The client-credentials reply has no refresh token, unlike grantJson.
        return jsonReply(200, json{{"access_token", g.accessToken}, {"token_type", "Bearer"}, {"expires_in", g.expiresIn}});
    }
    if (grant == "refresh_token") {
        auto g = c_.state.refresh(f["refresh_token"], clientId);
        if (!g) return error(400, "invalid_grant", "The refresh token is invalid or has expired");
        return jsonReply(200, grantJson(*g));
    }
    if (grant == "password") {
        auto check = c_.state.passwordGrant(f["username"], f["password"], clientId);
        // A lock gives a 429 with Retry-After. A cool-off gives a plain invalid_grant. Every other
        // non-accepted outcome reads as a wrong code.
        if (check.outcome == Outcome::CodesLocked) return codesLocked(check.coolOffLeft);
        if (check.outcome == Outcome::CoolingOff)
            return error(400, "invalid_grant", "Too many wrong codes; try again later");
        if (check.outcome != Outcome::Accepted) return error(400, "invalid_grant", "The one-time code is not valid");
        return jsonReply(200, grantJson(check.tokens));
    }
    return error(400, "unsupported_grant_type", "The grant type is not supported");
}

HttpReply RemoteAuthRoutes::revoke(const HttpCall& call, const Holder& caller) {
    auto f = grantFields(call);
    // The token is revoked on behalf of the caller's user. The reply is the same whatever the
    // state did.
    c_.state.revoke(f["token"], caller.userId);
    return jsonReply(200, json::object());  // revoking an unknown token is not an error
}

HttpReply RemoteAuthRoutes::userProfile(const HttpCall&, const Holder& caller) {
    auto u = c_.state.user(caller.userId);
    if (!u) return error(404, "user_not_found", "The user is not known");
    return jsonReply(200, json{{"user_id", u->userId}, {"user_name", u->name}, {"user_email", u->email},
                               {"user_mobile", u->phone}});
}

// The same reply until the version changes: built once per change.
HttpReply RemoteAuthRoutes::about(const HttpCall&, const Holder&) {
    // The change counter is read before the version, so the body built below reflects that count
    // or a later one.
    const std::uint64_t changes = c_.state.versionChanges();
    {
        std::lock_guard lock(aboutMutex_);
        if (aboutBody_ && aboutChanges_ == changes) return HttpReply::withJson(200, *aboutBody_);
    }
    json reply{{"name", "KLNX remote authorisation"}};
    if (auto version = c_.state.version()) reply["version"] = *version;
    std::string body = reply.dump();
    std::lock_guard lock(aboutMutex_);
    // Built from the version as it was at `changes` or later: a later change makes it miss.
    if (!aboutBody_ || aboutChanges_ <= changes) {
        aboutBody_ = body;
        aboutChanges_ = changes;
    }
    return HttpReply::withJson(200, std::move(body));
}

void RemoteAuthRoutes::sendCodes(const ServiceState::Enrolment& e) {
    // Every message of one enrolment carries the same send time. Codes that are empty are not
    // sent.
    double now = Clock::currentDate().sinceReferenceDate;
    auto send = [&](const char* channel, const std::string& recipient, const std::string& code, const std::string& text) {
        if (!code.empty()) c_.outbox.send(SentMessage{now, e.user.userId, channel, recipient, code, text});
    };
    send("SMS", e.user.phone, e.codes.sms, "Your one-time code is " + e.codes.sms);
    send("EMAIL", e.user.email, e.codes.email, "Your one-time code is " + e.codes.email);
    // The QR message has no recipient. Its text points at the admin route that draws the code's
    // picture.
    send("QR", "", e.codes.qrCode,
         "Your QR code reads " + e.codes.qrCode + "; its picture: " + RemoteAuthService::kBasePath + "/admin/users/" +
             e.user.userId + "/qrcode.png");
}

HttpReply RemoteAuthRoutes::enrol(const HttpCall& call, const Holder&) {
    auto body = jsonBody(call);
    if (!body) return notJsonObject();
    // The flag is read once and passed to enrol, so the state and the reply shape agree even if
    // the setting changes meanwhile.
    bool announced = c_.state.announceAuthenticationMethods();
    auto e = c_.state.enrol(stringMember(*body, "user_id"), announced);
    if (!e) return error(404, "user_not_found", "The user is not known");
    // A user in cool-off gets a 429, and no code is sent.
    if (e->coolOffLeft > 0) return codesLocked(e->coolOffLeft);
    sendCodes(*e);
    // Without announced methods, the reply keeps the short contact-details shape and has no
    // auth_type.
    if (!announced) return jsonReply(200, json{{"user_email", e->user.email}, {"user_phone", e->user.phone}});

    HttpReply reply;
    // Tokens issued at enrolment mean no second factor is needed; they are returned straight away.
    if (e->tokens) {
        reply = jsonReply(200, json{{"auth_type", "NO_AUTHENTICATION"}, {"token_info", grantJson(*e->tokens)}});
    } else if (e->user.authType == "QR_CODE") {
        reply = jsonReply(200, json{{"auth_type", "QR_CODE"}});
    } else {
        // Only the channels that actually got a code are listed, so an OTP reply can carry an
        // empty array.
        json info = json::array();
        if (!e->codes.sms.empty()) info.push_back(json{{"otp_type", "SMS_OTP"}, {"sent_to", e->user.phone}});
        if (!e->codes.email.empty()) info.push_back(json{{"otp_type", "EMAIL_OTP"}, {"sent_to", e->user.email}});
        reply = jsonReply(200, json{{"auth_type", "OTP"}, {"otp_info", info}});
    }
    // Only replies in the announced shape carry this header.
    reply.headers.emplace_back("authentication_methods", "true");
    return reply;
}

HttpReply RemoteAuthRoutes::otpVerify(const HttpCall& call, const Holder&) {
    auto body = jsonBody(call);
    if (!body) return notJsonObject();
    std::string sms, email;
    if (body->contains("otp_info") && (*body)["otp_info"].is_array())
        for (const auto& e : (*body)["otp_info"]) {
            if (!e.is_object()) continue;
            std::string type = stringMember(e, "otp_type"), otp = stringMember(e, "otp");
            if (type == "SMS_OTP") sms = otp;
            else if (type == "EMAIL_OTP") email = otp;
        }
    auto check = c_.state.checkOneTimeCodes(stringMember(*body, "user_id"), sms, email);
    if (check.outcome == Outcome::CodesLocked) return codesLocked(check.coolOffLeft);
    if (check.outcome != Outcome::Accepted) return error(400, "invalid_otp", "The one-time code is not valid");
    return jsonReply(200, grantJson(check.tokens));
}

HttpReply RemoteAuthRoutes::qrVerify(const HttpCall& call, const Holder&) {
    auto body = jsonBody(call);
    if (!body) return notJsonObject();
    auto check = c_.state.checkQrCode(stringMember(*body, "user_id"), stringMember(*body, "qr_code"));
    if (check.outcome == Outcome::CodesLocked) return codesLocked(check.coolOffLeft);
    if (check.outcome != Outcome::Accepted) return error(400, "invalid_qr_code", "The QR code is not valid");
    return jsonReply(200, grantJson(check.tokens));
}

HttpReply RemoteAuthRoutes::deviceSettings(const HttpCall&, const Holder& caller) {
    auto u = c_.state.user(caller.userId);
    if (!u) return error(404, "user_not_found", "The user is not known");
    return jsonReply(200, json{{"user_id", u->userId}, {"status", "ACTIVE"},
                               {"device_key_type", valueToJson(u->deviceKeyType)},
                               {"device_key_size", valueToJson(u->deviceKeySize)},
                               {"secure_element_required", valueToJson(u->secureElementRequired)},
                               {"biometric_required", valueToJson(u->biometricRequired)}});
}

HttpReply RemoteAuthRoutes::registeredDevices(const HttpCall& call, const Holder&) {
    json list = json::array();
    // The user comes from the user_id query parameter, not from the caller: this route takes a
    // client token, which names no user.
    for (const auto& d : c_.state.devices(call.param("user_id")))
        list.push_back(json{{"device_id", d.deviceId}, {"device_name", d.deviceName},
                            {"secure_element", d.secureElement}, {"biometric", d.biometric}});
    return jsonReply(200, list);
}

HttpReply RemoteAuthRoutes::deleteDevice(const HttpCall& call, const Holder& caller) {
    // captures[0] is the single path segment matched by the route pattern.
    const std::string& id = call.captures.at(0);
    if (!isDeviceId(id)) return notADeviceId();
    // The device is looked up only among the caller's own devices, so another user's id reads as
    // not registered.
    if (!c_.state.deleteDevice(caller.userId, id)) return error(404, "device_not_found", "The device is not registered");
    return jsonReply(200, json{{"device_id", id}, {"status", "DELETED"}});
}

HttpReply RemoteAuthRoutes::certificate(const HttpCall& call, const Holder& caller) {
    auto body = jsonBody(call);
    if (!body) return notJsonObject();
    std::string csr = stringMember(*body, "csr");
    auto device = body->find("device");
    // device must be a JSON object; a string or array there is refused like a missing one.
    if (csr.empty() || device == body->end() || !device->is_object())
        return error(400, "invalid_request", "The registration needs \"csr\" and \"device\"");
    std::string deviceId = stringMember(*device, "device_id");
    if (deviceId.empty()) return error(400, "invalid_request", "The device has no \"device_id\"");
    const std::string deviceName = stringMember(*device, "device_name");
    const auto& settings = c_.state.settings();
    auto tooLong = [](const char* name, std::size_t limit) {
        return error(400, "invalid_request", std::string("The \"") + name + "\" is longer than " + std::to_string(limit) + " characters");
    };
    // Length is checked first, counted in UTF-8 characters, so an over-long id gets the length
    // error even if it also has bad characters. An empty device_name is allowed.
    if (characters(deviceId) > settings.maxDeviceIdLength) return tooLong("device_id", settings.maxDeviceIdLength);
    if (!isDeviceId(deviceId)) return notADeviceId();
    if (characters(deviceName) > settings.maxDeviceNameLength) return tooLong("device_name", settings.maxDeviceNameLength);
    auto der = Base64::decode(csr);
    if (!der) return error(400, "invalid_csr", "The certificate request is not Base64");
    std::string why;
    // The CA is given the current Unix time, and it fills why with its reason when it refuses.
    auto issued = c_.ca.issue(*der, Clock::currentDate().unixTime(), &why);
    if (!issued) return error(400, "invalid_csr", "The certificate request was refused: " + why);
    RegisteredDevice d;
    d.deviceId = deviceId;
    d.userId = caller.userId;
    d.deviceName = deviceName;
    // These flags follow truthy(), so true, 1 and suitable strings all count.
    d.secureElement = truthy(*device, "secure_element");
    d.biometric = truthy(*device, "biometric");
    d.publicKey = issued->publicKey;
    d.certificate = issued->certificate;
    // The certificate has already been issued when a conflict or the device limit refuses
    // registration. The error text quotes the current limit from settings.
    switch (c_.state.registerDevice(d)) {
        case ServiceState::Registration::Registered: break;
        case ServiceState::Registration::OtherUsersDevice:
            return error(409, "device_conflict", "The device is registered to another user");
        case ServiceState::Registration::TooManyDevices:
            return error(409, "too_many_devices",
                         "The user already has " + std::to_string(settings.maxDevicesPerUser) +
                             " registered devices; remove one before registering another");
    }
    return jsonReply(200, json{{"device_id", deviceId}, {"certificate", Base64::encode(issued->certificate)}});
}

HttpReply RemoteAuthRoutes::pendingRequest(const HttpCall&, const Holder& caller) {
    auto r = c_.state.pendingRequest(caller.userId);
    // No pending request is answered with an empty object and status 200, not with an error.
    if (!r) return jsonReply(200, json::object());
    // The id is sent both as a decimal string and as a number.
    json reply{{"transaction_id", std::to_string(r->transactionId)}, {"request_id", r->transactionId},
               {"request", Base64::encode(r->xml)}};
    if (r->hashAlgorithm) reply["hash_algorithm"] = *r->hashAlgorithm;
    return jsonReply(200, reply);
}

HttpReply RemoteAuthRoutes::signedResult(const HttpCall& call, const Holder& caller) {
    auto body = jsonBody(call);
    if (!body) return notJsonObject();
    auto decoded = Base64::decode(stringMember(*body, "request"));
    // Text that does not decode as Base64 becomes empty XML. The state then refuses it through its
    // own Answer.
    std::string signedXml = decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
    auto id = transactionIdOf(call.captures.at(0));
    // The caller's user, the path id (possibly nullopt) and the XML all go to the state, which
    // decides the Answer. Every refusal maps through kAnswerTexts.
    Answer answer = c_.state.acceptSignedResult(caller.userId, id, signedXml);
    if (answer != Answer::Accepted) return refusal(answer);
    return jsonReply(200, json{{"transaction_id", std::to_string(*id)}, {"status", "AUTHORISED"}});
}

HttpReply RemoteAuthRoutes::cancelRequest(const HttpCall& call, const Holder& caller) {
    auto id = transactionIdOf(call.captures.at(0));
    // The decline is checked against the caller's user, and its refusals map through the same
    // table as signed results.
    Answer answer = c_.state.decline(caller.userId, id);
    if (answer != Answer::Accepted) return refusal(answer);
    return jsonReply(200, json{{"transaction_id", std::to_string(*id)}, {"status", "DECLINED"}});
}

HttpReply RemoteAuthRoutes::pushRegister(const HttpCall& call, const Holder& caller) {
    auto body = jsonBody(call);
    // A body that is not a JSON object gets the same "no device_token" error as a missing member.
    std::string deviceToken = body ? stringMember(*body, "device_token") : std::string();
    if (deviceToken.empty()) return error(400, "invalid_request", "The request has no \"device_token\"");
    const std::size_t limit = c_.state.settings().maxPushTokenLength;
    if (characters(deviceToken) > limit)
        return error(400, "invalid_request", "The \"device_token\" is longer than " + std::to_string(limit) + " characters");
    // Tokens beyond the user's limit go, with their queues and polls.
    for (const auto& dropped : c_.state.addPushToken(caller.userId, deviceToken)) c_.pushes.forget(dropped);
    return jsonReply(200, json{{"status", "REGISTERED"}});
}

HttpReply RemoteAuthRoutes::pushPoll(const HttpCall& call, const Holder&) {
    // The registration token is the poll's credential: only tokens registered through the
    // push-token call are served.
    std::string token = call.header("X-Push-Token").value_or("");
    if (token.empty() || !c_.state.pushTokenOwner(token)) return unknownPushToken();
    auto number = [&](const std::string& name, double fallback, double low, double high) {
        std::string text = call.param(name);
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
            return fallback;
        return std::clamp(std::stod(text), low, high);
    };
    // Both parameters must be all digits and at most 18 characters, otherwise the fallback is
    // used; in range they are clamped. wait=45 becomes 30, "2.5" falls back to 25, and ack
    // defaults to 0.
    auto acknowledged = static_cast<std::int64_t>(number("ack", 0, 0, 1e17));
    double wait = number("wait", 25, 0, 30);
    // A poll that waits parks its worker: the server's workers stay free for the other calls.
    std::optional<common::ConnectionPool::Parking> parked;
    auto poll = c_.pushes.poll(
        token, acknowledged, wait, [&] { parked.emplace(); }, [&] { return parked && parked->peerClosed(); });
    using Poll = PushChannel::Poll;
    switch (poll.outcome) {
        case Poll::Outcome::Messages: break;
        case Poll::Outcome::Replaced: {
            // The client tries again after its retry interval; the newer poll gets the messages.
            // The connection ends: a second client of the token does not keep a worker.
            HttpReply r = error(409, "poll_replaced", "A newer poll for this push token took over");
            r.headers.emplace_back("Connection", "close");
            return r;
        }
        case Poll::Outcome::Busy: {
            HttpReply r = error(503, "too_many_polls", "Too many polls are waiting; try again later");
            r.headers.emplace_back("Retry-After", "1");
            r.headers.emplace_back("Connection", "close");
            return r;
        }
        case Poll::Outcome::Forgotten: return unknownPushToken();
        // Nothing is written back for an abandoned poll.
        case Poll::Outcome::Abandoned: return HttpReply::drop();  // nobody waits for the answer
    }
    json list = json::array();
    for (const auto& m : poll.messages) {
        // A message whose data is not a JSON object is sent with an empty object instead.
        json data = json::parse(m.data, nullptr, false);
        if (!data.is_object()) data = json::object();
        list.push_back(json{{"sequence", m.sequence}, {"title", m.title}, {"body", m.body}, {"data", data}});
    }
    return jsonReply(200, json{{"messages", list}});
}

HttpReply RemoteAuthRoutes::pushWithdraw(const HttpCall& call, const Holder&) {
    // The push client deleted the token (the app's log-in of another account, a de-registration):
    // no app polls with it again, so it goes with its queue and no longer counts among its user's
    // push targets. The token is the call's credential, as it is the poll's.
    const std::string token = call.header("X-Push-Token").value_or("");
    // An empty or unregistered token gets a 404. The poll queue is forgotten only after the state
    // has dropped the token.
    if (token.empty() || !c_.state.dropPushToken(token)) return unknownPushToken();
    c_.pushes.forget(token);
    return jsonReply(200, json{{"status", "DELETED"}});
}

std::size_t RemoteAuthRoutes::push(ServiceState& state, PushChannel& pushes, const std::string& userId,
                                   const std::string& title, const std::string& body, const std::string& data) {
    // Returns how many tokens got the message. A user with no tokens gives 0, and nothing is
    // queued.
    auto tokens = state.pushTokens(userId);
    for (const auto& token : tokens) pushes.enqueue(token, title, body, data);
    return tokens.size();
}

std::size_t RemoteAuthRoutes::announceRequest(ServiceState& state, PushChannel& pushes, const std::string& userId,
                                              std::int64_t transactionId) {
    // No display text or user data in a push: the app fetches the request itself.
    json data{{"type", "pending_authorisation"}, {"transaction_id", std::to_string(transactionId)}};
    // The title and body texts are fixed; only the data member names the transaction.
    return push(state, pushes, userId, "Yêu cầu xác thực mới", "Bạn có một yêu cầu ký đang chờ xác nhận", data.dump());
}

HttpReply RemoteAuthRoutes::pushDelete(const HttpCall& call, const Holder& caller) {
    bool inPath = !call.captures.empty();
    // The token in the path came with server version 6.3.
    auto version = c_.state.version();
    // With no version set, path tokens are accepted. With a version below "6.3", this form of the
    // route reads as unknown.
    if (inPath && version && compareVersions(*version, "6.3") < 0)
        return error(404, "not_found", "The resource is not known");
    std::string deviceToken;
    if (inPath) deviceToken = call.captures[0];
    else if (auto body = jsonBody(call)) deviceToken = stringMember(*body, "device_token");
    if (deviceToken.empty()) return error(400, "invalid_request", "The request names no device token");
    // Only the caller's own tokens can be removed, and the queue is forgotten after the state has
    // removed one.
    if (!c_.state.removePushToken(caller.userId, deviceToken))
        return error(404, "token_not_found", "The device token is not registered");
    c_.pushes.forget(deviceToken);
    return jsonReply(200, json{{"status", "DELETED"}});
}

// ---------------------------------------------------------------------------------------------
// Administration

HttpReply RemoteAuthRoutes::adminCreateRequest(const HttpCall& call, const Holder&) {
    // JsonMembers collects the first problem while the fields are read. ok() is checked once after
    // all of them, so one reply names it.
    auto body = JsonMembers::parse(call.body);
    if (!body) return notJsonObject();
    PendingRequestSpec spec;
    spec.userId = body->text("user_id");
    spec.displayText = body->text("display_text");
    spec.hashAlgorithm = body->optionalText("hash_algorithm");
    spec.xml = body->optionalText("xml");
    if (!body->ok()) return error(400, "invalid_request", body->problem());
    if (!c_.state.user(spec.userId)) return error(404, "user_not_found", "The user is not known");
    if (spec.hashAlgorithm && !AuthorisationXml::isSigningAlgorithm(*spec.hashAlgorithm))
        return error(400, "invalid_request", "The \"hash_algorithm\" must be SHA1, SHA256, SHA384 or SHA512");
    // Exactly what a device reads as a request it shows and signs.
    std::int64_t id = c_.state.createPendingRequest(spec);
    // An id of 0 means the state refused the spec. Without custom XML the cause must be the
    // display text; with XML, it is the XML's shape.
    if (id == 0 && !spec.xml)
        return error(400, "invalid_request", "The \"display_text\" is blank or holds a NUL character: a device would show nothing");
    if (id == 0)
        return error(400, "invalid_request",
                     "The request XML is not one a device can sign: it must be well-formed XML without a document "
                     "type, whose root holds one MetaData holding one DisplayText of text only and not blank (markup "
                     "in it escaped, no entities but the five predefined ones and character references), with an "
                     "AuthorisationData element for the signature");
    // The request is announced only after it exists, and the reply reports how many push tokens
    // were targeted.
    std::size_t pushed = announceRequest(c_.state, c_.pushes, spec.userId, id);
    return jsonReply(200, json{{"transaction_id", std::to_string(id)}, {"pushed_to", pushed}});
}

HttpReply RemoteAuthRoutes::adminPush(const HttpCall& call, const Holder&) {
    auto body = JsonMembers::parse(call.body);
    if (!body) return notJsonObject();
    std::string userId = body->text("user_id");
    std::string title = body->text("title");
    std::string text = body->text("body");
    if (!body->ok()) return error(400, "invalid_request", body->problem());
    if (!c_.state.user(userId)) return error(404, "user_not_found", "The user is not known");
    json data{{"type", "message"}};
    // An empty title is replaced by a fixed default. The data marks the push as a plain message.
    std::size_t pushed = push(c_.state, c_.pushes, userId, title.empty() ? "Orvella" : title, text, data.dump());
    return jsonReply(200, json{{"pushed_to", pushed}});
}

HttpReply RemoteAuthRoutes::adminRequest(const HttpCall& call, const Holder&) {
    // The route pattern allows only 1 to 17 digits, so stoll cannot fail or overflow here.
    auto r = c_.state.request(std::stoll(call.captures.at(0)));
    if (!r) return error(404, "request_not_found", "The authorisation request is not known");
    return jsonReply(200, json{{"transaction_id", std::to_string(r->transactionId)}, {"status", stateName(r->state)},
                               {"user_id", r->userId}, {"device_id", r->deviceId}});
}

HttpReply RemoteAuthRoutes::adminCodes(const HttpCall& call, const Holder&) {
    auto codes = c_.state.oneTimeCodes(call.captures.at(0));
    if (!codes) return error(404, "codes_not_found", "No one-time codes are outstanding for the user");
    return jsonReply(200, json{{"sms_otp", codes->sms}, {"email_otp", codes->email}, {"qr_code", codes->qrCode}});
}

HttpReply RemoteAuthRoutes::adminQrPicture(const HttpCall& call, const Holder&) {
    auto codes = c_.state.oneTimeCodes(call.captures.at(0));
    // A user whose codes have no QR code gets a 404, just as one with no codes at all.
    if (!codes || codes->qrCode.empty()) return error(404, "codes_not_found", "No QR code is outstanding for the user");
    auto picture = QrPicture::png(codes->qrCode);
    if (!picture) return error(500, "server_error", "The QR code cannot be drawn");
    HttpReply r;
    r.status = 200;
    r.body.assign(picture->begin(), picture->end());
    r.contentType = "image/png";
    return r;
}

HttpReply RemoteAuthRoutes::adminPushes(const HttpCall& call, const Holder&) {
    // Counts only: a token is its app's credential for the poll.
    json queued = json::array();
    // One count per token, in the order pushTokens returns them. The tokens themselves are never
    // sent.
    for (const auto& token : c_.state.pushTokens(call.captures.at(0))) queued.push_back(c_.pushes.queued(token));
    return jsonReply(200, json{{"queued", queued}});
}

HttpReply RemoteAuthRoutes::adminMessages(const HttpCall& call, const Holder&) {
    json list = json::array();
    // An empty or missing user_id parameter is passed to the outbox as is. sentAt is stored as
    // seconds since the reference date, so it is wrapped in a Date for formatting.
    for (const auto& m : c_.outbox.messages(call.param("user_id")))
        list.push_back(json{{"sent_at", Timestamp::iso8601(platform::foundation::Date{m.sentAt})},
                            {"user_id", m.userId}, {"channel", m.channel}, {"recipient", m.recipient},
                            {"code", m.code}, {"text", m.text}});
    return jsonReply(200, list);
}

HttpReply RemoteAuthRoutes::adminConnections(const HttpCall&, const Holder&) {
    // Without a stats callback in the context, all three counts are reported as zero.
    ConnectionStats stats = c_.connections ? c_.connections() : ConnectionStats{};
    return jsonReply(200, json{{"accepted", stats.accepted}, {"open", stats.open}, {"workers", stats.workers}});
}

HttpReply RemoteAuthRoutes::adminScript(const HttpCall& call, const Holder&) {
    auto body = JsonMembers::parse(call.body);
    if (!body) return notJsonObject();
    auto endpoint = endpointFromName(body->text("endpoint"));
    std::optional<common::ScriptedReply> r;
    // The kind "unauthorized" builds the standard 401 with its challenge header. "times" is read
    // with default 1 and limits of -1000000 and 1000000. Any other kind is built from the members
    // by ScriptedReply::fromMembers.
    if (body->text("kind") == "unauthorized")
        r = ScriptedReply::unauthorized(static_cast<int>(body->whole("times", 1, -1000000, 1000000)));
    else r = common::ScriptedReply::fromMembers(*body);
    // The unknown-endpoint problem is recorded only when nothing failed earlier, so the first
    // problem is the one reported. A passing ok() also guarantees that endpoint is present here.
    if (body->ok() && !endpoint) body->problem("Unknown endpoint");
    if (!body->ok() || !r) return error(400, "invalid_request", body->problem());
    c_.scripts.add(*endpoint, *r);
    return jsonReply(200, json::object());
}

HttpReply RemoteAuthRoutes::adminSettings(const HttpCall& call, const Holder&) {
    auto body = JsonMembers::parse(call.body);
    if (!body) return notJsonObject();
    // "version": a text, or null for none.
    std::optional<std::optional<std::string>> version;
    if (body->has("version")) {
        const json& v = body->raw("version");
        if (v.is_string()) version = v.get<std::string>();
        else if (v.is_null()) version = std::optional<std::string>();
        else body->problem("\"version\" must be a text or null");
    }
    std::optional<bool> announce;
    // When the key is present, its value is read as a flag (with default true); when it is absent,
    // the setting is left alone.
    if (body->has("authentication_methods")) announce = body->flag("authentication_methods", true);
    bool expireAccess = body->flag("expire_access_tokens", false);
    bool expireRefresh = body->flag("expire_refresh_tokens", false);
    bool clearScripts = body->flag("clear_scripts", false);
    // Nothing changes unless the whole body is right.
    if (!body->ok()) return error(400, "invalid_request", body->problem());
    // Changes apply in this fixed order, and only after the whole body has been validated.
    if (version) c_.state.setVersion(*version);
    if (announce) c_.state.setAnnounceAuthenticationMethods(*announce);
    if (expireAccess) c_.state.expireAccessTokens();
    if (expireRefresh) c_.state.expireRefreshTokens();
    if (clearScripts) c_.scripts.clear();
    return jsonReply(200, json::object());
}

}  // namespace services::remote_auth
