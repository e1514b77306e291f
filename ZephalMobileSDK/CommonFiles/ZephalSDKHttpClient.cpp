/*
 * Builds, sends and answers every request to the remote-authorisation service. Each public
 * operation builds an HTTP request, either from the component's cached default headers
 * (clientBuilt) or from scratch (handBuilt). It then describes in a ReplySide what to do with the
 * outcome and passes both to perform. perform sends through the shared HTTP client and runs the
 * completion, the failure, or neither when the 401 rule takes over. The outer verbs go through
 * refreshFirst, which either sends at once or queues behind RefreshFlight, the process-wide single
 * refresh of an expired token. Header values come from the session singleton, the user defaults
 * and the keychain, and two caches derive their values again only after the platform's
 * configuration epoch changes.
 */
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/DefaultHeaders.h"
#include "platform/net/FormEncoder.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/ReplyReader.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Locale.h"
#include "ZephalMobileSDK/CommonFiles/SessionAccess.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

using platform::foundation::Dictionary;
using platform::foundation::Value;
namespace net = platform::net;

namespace {

// Content types for JSON and form bodies; kJSON is also the "Accept" value of every request that
// sets one.
constexpr const char* kJSON = "application/json";
constexpr const char* kForm = "application/x-www-form-urlencoded";
// Keys of SDK texts looked up through sdkText; the not-found key is used only for a 404 that has
// no body.
constexpr const char* kCommonError = "ZEPHAL_COMMON_ERROR_MSG";
constexpr const char* kResourceNotFound = "ZEPHAL_COMMON_ERROR_RESOURCE_NOT_FOUND";
// Log lines written on success; the authentication line is the default for every operation that
// does not set its own.
constexpr const char* kAuthenticationSuccess = "authentication success";
constexpr const char* kGetSuccess = "getRequest response success";

using Done = std::function<void(const Value& object, const Value& status, const std::optional<std::string>& url)>;
using Fail = std::function<void(const std::string& text, const Value& status, const std::optional<std::string>& url)>;

// What an operation does with the outcome of its request.
struct ReplySide {
    // Reads the reply with ReplyReader::raw instead of ReplyReader::json, so the body is handed
    // over undecoded.
    bool rawReader = false;
    // Keys looked up in order in a JSON failure body; the first one present decides, and a present
    // member that is not text leaves the text empty.
    std::vector<std::string> failureKeys{"error_description"};
    // SDK text key used when the reply is a 404 with no body.
    std::string notFoundKey = kCommonError;
    bool shortFallback = false;        // the DELETE variant: no fall-back to the component's text
    // Hands a refused reply's status to takeDesiredActionIfAccessTokenExpired before the failure
    // callback may run.
    bool rule401 = false;
    bool serverVersionHeader = false;  // reads "authentication_methods"
    // Posts "hideprogresshud" just before the failure callback runs.
    bool postsHideHud = false;
    std::string successLine = kAuthenticationSuccess;
    // Writes successLine before the completion instead of after it.
    bool lineBeforeCompletion = false;
    // Whether an accepted reply object is good enough; otherwise it counts as a failure.
    std::function<bool(const Value&)> acceptObject;
    // Runs when the 401 rule has dealt with the reply (neither callback runs then).
    std::function<void()> onDropped;
};

// Widened to a 64-bit integer so that the status object is of the kind the callbacks read with
// integerValue().
Value statusValue(long status) { return Value(static_cast<std::int64_t>(status)); }

std::string defaultsText(const std::string& key) {
    // A missing key and a value that is not text both give an empty string.
    return ZephalDefaults::getDataFromDefaults(key).stringValue().value_or("");
}

// The text after the last slash (a trailing slash ignored; a query stays part of it).
std::string lastPathComponent(std::string url) {
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The header fields a new HTTP component starts with: its "User-Agent" from the host's bundle
// and the device, and "Accept-Language" from the user's preferred languages. They are derived
// again only once one of these has changed.
net::HTTPHeaders deriveComponentDefaultHeaders() {
    // Missing info dictionary entries become empty strings, so the derivation itself does not fail
    // on them.
    auto bundle = platform::ui::Bundle::main();
    auto& device = platform::device::DeviceProfile::current();
    net::UserAgentInputs in;
    in.executableName = bundle->objectForInfoDictionaryKey("CFBundleExecutable").stringValue().value_or("");
    in.bundleIdentifier = bundle->bundleIdentifier();
    in.shortVersion = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue().value_or("");
    in.bundleVersion = bundle->objectForInfoDictionaryKey("CFBundleVersion").stringValue().value_or("");
    in.deviceModel = device.model();
    in.osVersion = device.systemVersion();
    in.screenScale = device.screenScale();
    return net::DefaultHeaders::headers(in, platform::ui::Locale::preferredLanguages());
}

net::HTTPHeaders componentDefaultHeaders() {
    // Allocated once and never destroyed, so it outlives static destruction; get reruns the
    // derivation only after the configuration epoch has moved.
    static auto* cached = new platform::foundation::EpochCached<net::HTTPHeaders>();
    return cached->get(deriveComponentDefaultHeaders);
}

void setLanguage(net::HTTPHeaders& headers) {
    // With no API language the header is removed, so a service request never goes out with the
    // component's language list in its place.
    if (auto language = ZephalSDKHttpClient::editedLanguageNameAsApiRequired()) headers.set("Accept-Language", *language);
    else headers.remove("Accept-Language");
}

enum class Auth { None, Always, WhenNotEmpty };

void setAuthorization(net::HTTPHeaders& headers, const std::string& url, Auth auth) {
    // None adds nothing; WhenNotEmpty skips the empty value that setAuthorizationValue returns for
    // URLs whose last component is "authenticate".
    if (auth == Auth::None) return;
    std::string value = ZephalSDKHttpClient::setAuthorizationValue(url);
    if (auth == Auth::WhenNotEmpty && value.empty()) return;
    headers.set("authorization", value);
}

// A request as a new HTTP component builds it: its default headers, "Accept" and the API
// language (unless the caller keeps the component's own language list).
net::HTTPRequest clientBuilt(const std::string& method, const std::string& url, double timeout, bool serviceHeaders) {
    net::HTTPRequest request;
    request.method = method;
    request.url = url;
    request.timeoutInterval = timeout;
    // Starts from the cached component headers; with serviceHeaders false no "Accept" is set and
    // the component's own "Accept-Language" stays.
    request.headers = componentDefaultHeaders();
    if (serviceHeaders) {
        request.headers.set("Accept", kJSON);
        setLanguage(request.headers);
    }
    return request;
}

void setFormBody(net::HTTPRequest& request, const Value& parameters) {
    // The content type is set even when the parameters are not a dictionary, and then the body is
    // empty.
    request.headers.set("Content-Type", kForm);
    std::string body = parameters.isDictionary() ? net::FormEncoder::encode(parameters.dictionary()) : std::string();
    request.body.assign(body.begin(), body.end());
}

// A request the operation builds itself; the platform's default "User-Agent" goes out.
net::HTTPRequest handBuilt(const std::string& method, const std::string& url, double timeout,
                           const std::string& contentType, Auth auth, bool language = true) {
    // Starts with no headers, so the platform supplies its own "User-Agent" instead of the
    // component's.
    net::HTTPRequest request;
    request.method = method;
    request.url = url;
    request.timeoutInterval = timeout;
    request.headers.set("Content-Type", contentType);
    request.headers.set("Accept", kJSON);
    // With language false, "Accept-Language" is left unset here.
    if (language) setLanguage(request.headers);
    setAuthorization(request.headers, url, auth);
    return request;
}

void setPrettyJSONBody(net::HTTPRequest& request, const Value& parameters, bool arraysToo) {
    // Only a dictionary, or an array when arraysToo is set, becomes a body; anything else leaves
    // the body empty.
    if (!parameters.isDictionary() && !(arraysToo && parameters.isArray())) return;
    auto text = platform::foundation::JSONSerialization::stringWithJSONObject(parameters, true);
    // A serialisation that yields no text also leaves the body empty.
    if (text) request.body.assign(text->begin(), text->end());
}

// The failure text: the service's message, else the component's description, else the
// common error message.
std::string failureText(const ReplySide& side, const net::ReplyOutcome& outcome) {
    const long status = outcome.statusCode();
    const auto body = outcome.body();
    std::string text;
    // A 404 with no body takes the operation's not-found text before any other source.
    if (status == 404 && !body) {
        text = sdkText(side.notFoundKey);
    } else if (body) {
        // The body is decoded with the reply's charset and then parsed; a body that is not a JSON
        // dictionary leaves the text empty.
        auto decoded = net::ReplyReader::decodeText(*body, outcome.response.charset);
        auto parsed = decoded ? platform::foundation::JSONSerialization::JSONObjectWithData(*decoded) : std::nullopt;
        if (parsed && parsed->isDictionary()) {
            // Example with keys {"Message", "error_description"}: {"error_description": "bad"}
            // skips the missing Message and gives "bad"; {"Message": 5, "error_description":
            // "bad"} stops at Message and leaves the text empty.
            for (const auto& key : side.failureKeys) {
                const Value& member = parsed->get(key);
                if (member.isNil()) continue;
                if (member.isString()) text = member.string();
                break;
            }
        }
    } else {
        // No body and not a 404: the component's description, which may be empty.
        text = outcome.errorDescription;
    }
    if (!text.empty()) return text;
    // Example: an empty text with the description "timed out" gives "timed out", unless
    // shortFallback is set, which goes straight to the common error text.
    if (!side.shortFallback && !outcome.errorDescription.empty()) return outcome.errorDescription;
    return sdkText(kCommonError);
}

void perform(net::HTTPRequest request, ReplySide side, Done done, Fail fail) {
    // The side and both callbacks are moved into the handler, which the shared client runs with
    // the response.
    auto deliver = [side = std::move(side), done = std::move(done), fail = std::move(fail)](const net::HTTPResponse& response) {
        net::ReplyOutcome outcome = side.rawReader ? net::ReplyReader::raw(response) : net::ReplyReader::json(response);
        const Value status = statusValue(response.statusCode);
        std::optional<std::string> url;
        // The URL is reported only when a reply arrived; otherwise it stays absent.
        if (response.hasReply()) url = response.url;
        // A reply the reader accepted can still be refused by acceptObject; clearing
        // errorDescription makes failureText fall back to the body's failure keys or the common
        // error text.
        if (outcome.accepted && side.acceptObject && !side.acceptObject(outcome.object)) {
            outcome.accepted = false;
            outcome.errorDescription.clear();
        }
        if (outcome.accepted) {
            // The compatibility flag is set on each accepted reply of such operations: true only
            // when the header is present and its text reads as true.
            if (side.serverVersionHeader) {
                auto header = response.headers.get("authentication_methods");
                session()->setIsServerVersionNotCompatible(header && platform::foundation::textBoolValue(*header));
            }
            auto& log = platform::support::SystemLog::shared();
            // The success line is written on one side of the completion only, never on both.
            if (side.lineBeforeCompletion) log.write(side.successLine);
            done(outcome.object, status, url);
            if (!side.lineBeforeCompletion) log.write(side.successLine);
            return;
        }
        // The 401 rule is consulted only for refused replies; when it returns true, the failure
        // callback is skipped and only onDropped runs, if set.
        if (side.rule401 && ZephalSDKHttpClient::takeDesiredActionIfAccessTokenExpired(response.statusCode)) {
            if (side.onDropped) side.onDropped();
            return;
        }
        std::string text = failureText(side, outcome);
        if (side.postsHideHud) platform::foundation::NotificationCenter::defaultCenter().post("hideprogresshud");
        fail(text, status, url);
    };
    net::HTTPClient::shared().send(std::move(request), std::move(deliver));
}

// Adapts a two-argument callback to the URL-carrying form by dropping the URL; an empty callback
// is tolerated and then nothing runs.
Done plain(ZephalSDKHttpClient::Completion c) {
    return [c = std::move(c)](const Value& o, const Value& s, const std::optional<std::string>&) { if (c) c(o, s); };
}
Fail plain(ZephalSDKHttpClient::Failure f) {
    return [f = std::move(f)](const std::string& t, const Value& s, const std::optional<std::string>&) { if (f) f(t, s); };
}

// True only for a text value that is not empty; a missing, numeric or empty member gives false.
bool nonEmptyText(const Value& v) { return v.isString() && !v.string().empty(); }

// The refresh-token grant; `dropped` runs when its 401 rule ends the session instead of a
// callback.
void sendRefreshGrant(ZephalSDKHttpClient::Completion onComplete, ZephalSDKHttpClient::Failure onError,
                      std::function<void()> dropped);

// One refresh at a time: an outer call that finds a refresh under way waits for its outcome
// instead of sending a grant of its own with the same refresh token, which a service that
// rotates refresh tokens would refuse.
class RefreshFlight {
public:
    using Send = std::function<void()>;
    using Fail = std::function<void(const std::string&, const Value&)>;

    // One flight state for the whole process, shared by every outer verb; direct calls of
    // refereshToken bypass it.
    static RefreshFlight& shared() {
        static RefreshFlight flight;
        return flight;
    }

    // Queues the call; the first call of a flight sends the grant. A flight belongs to the
    // session object that sent its grant: when that session is gone (the SDK's state was dropped
    // with the grant under way), the next call starts a flight of the present session, and the
    // old grant's outcome, should it still come, reaches nobody.
    void join(Send send, Fail fail) {
        const auto current = session();
        std::uint64_t flight = 0;
        std::vector<Call> stale;
        {
            std::lock_guard lock(mutex_);
            // owner_.lock() gives null once the old session is freed, so it compares unequal to
            // any present session and the old flight is abandoned.
            if (running_ && owner_.lock() != current) {
                running_ = false;
                stale = std::exchange(waiting_, {});
            }
            // Every call is queued, the first one included; the sender is simply the call that
            // finds no flight running.
            waiting_.push_back({std::move(send), std::move(fail)});
            if (running_) return;
            running_ = true;
            owner_ = current;
            // Each flight gets a new number, and holds and land compare against it, so the
            // outcomes of an abandoned flight find nothing to take.
            flight = ++flights_;
        }
        // The abandoned calls are destroyed here, outside the lock, and none of their callbacks
        // run.
        stale.clear();
        // The grant is sent after the lock is released, since its callbacks take the lock again
        // through holds and land.
        sendRefreshGrant(
            [this, flight](const Value& reply, const Value&) {
                // The reply of an abandoned flight stores nothing into the present session.
                if (!holds(flight)) return;
                // Stored before the waiting calls go, so that each carries the new token.
                auto s = session();
                s->handleLoginResponseObject(reply);
                s->updateSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL();
                // The waiting calls go only when land still hands them over; each then sends with
                // the tokens just stored.
                for (auto& call : land(flight).value_or(std::vector<Call>{})) call.send();
            },
            [this, flight](const std::string& text, const Value& status) {
                // The flight ends before anything else, so a call made from inside a failure
                // callback starts a fresh flight.
                auto calls = land(flight);
                if (!calls) return;
                // The overlay is hidden once for the whole flight, then each waiting call fails
                // with the refresh's text and status.
                session()->hideProgessHud();
                for (auto& call : *calls) call.fail(text, status);
            },
            [this, flight] { land(flight); });  // the session is gone; nobody hears
    }

private:
    // A queued outer call: send runs once the new tokens are stored, and fail receives the
    // refresh's failure.
    struct Call {
        Send send;
        Fail fail;
    };

    // Whether the flight is still the one under way.
    bool holds(std::uint64_t flight) {
        std::lock_guard lock(mutex_);
        return running_ && flight == flights_;
    }

    // Ends the flight and hands over the calls that waited for it; nothing when a later flight
    // has taken its place.
    std::optional<std::vector<Call>> land(std::uint64_t flight) {
        std::lock_guard lock(mutex_);
        // Nothing comes back when this flight was abandoned or has already landed, so its calls
        // are handed over at most once.
        if (!running_ || flight != flights_) return std::nullopt;
        running_ = false;
        return std::exchange(waiting_, {});
    }

    std::mutex mutex_;
    // True from the sending of a grant until its flight lands or is abandoned.
    bool running_ = false;
    // Weak, so the flight does not keep a dropped session alive and can tell that it is gone.
    std::weak_ptr<ZephalSDKSingleton> owner_;
    // Count of flights started; holds and land accept only the latest one.
    std::uint64_t flights_ = 0;
    // Calls queued for the running flight, the sender's own call included.
    std::vector<Call> waiting_;
};

// The refresh-first rule of the outer verbs: an expired token of a registered device is
// refreshed (or the refresh under way awaited) and the new tokens stored before the call is
// sent; otherwise it is sent at once.
void refreshFirst(std::function<void()> send, std::function<void(const std::string&, const Value&)> fail) {
    auto s = session();
    // Both conditions must hold: an expired token of a user without a registered device is sent as
    // it is.
    bool refresh = s->isTokenExpired(Value(platform::foundation::Clock::currentDate())) && s->isCurrentUserDeviceRegister();
    if (!refresh) {
        // Example: with a token that has not expired, the request is sent right here on the
        // calling thread, with no lock and no queue.
        send();
        return;
    }
    RefreshFlight::shared().join(std::move(send), std::move(fail));
}

void sendRefreshGrant(ZephalSDKHttpClient::Completion onComplete, ZephalSDKHttpClient::Failure onError,
                      std::function<void()> dropped) {
    // Read once: the same token goes into the grant and is the one put into a reply that lacks a
    // new token.
    const std::string refreshToken = session()->getRefreshTokenWithKeyUserEmailAndServerURL();
    Dictionary grant;
    // Missing defaults or keychain entries go out as empty strings.
    grant["client_id"] = defaultsText(ZEPHAL_CLIENTID);
    grant["client_secret"] = ZephalSDKKeychainStore::string(ZEPHAL_CLIENTSECRET).value_or("");
    grant["grant_type"] = "refresh_token";
    grant["refresh_token"] = refreshToken;
    // Joined as it stands: a server URL ending in a slash keeps both slashes here.
    const std::string url = defaultsText(ZEPHAL_SERVERURL) + ZEPHAL_AUTHENTICATION_QUERY;
    // Client-built with service headers, so the component's defaults plus "Accept" and the API
    // language, and no authorization header.
    auto request = clientBuilt("POST", url, ZEPHAL_NORMAL_REQUEST_TIME_OUT, true);
    setFormBody(request, Value(std::move(grant)));
    ReplySide side;
    side.rule401 = true;
    side.onDropped = std::move(dropped);
    // A reply without a non-empty access token becomes a failure carrying the common error text.
    side.acceptObject = [](const Value& reply) { return nonEmptyText(reply.get("access_token")); };
    // A service need not issue a new refresh token with every access token; then the one just
    // used stays valid and stays stored.
    auto complete = [onComplete = std::move(onComplete), refreshToken](const Value& reply, const Value& status) {
        if (!onComplete) return;
        // Example: the reply {"access_token": "a"} reaches onComplete as {"access_token": "a",
        // "refresh_token": <the token sent>}; a reply with a non-empty refresh token passes
        // unchanged.
        if (nonEmptyText(reply.get("refresh_token"))) {
            onComplete(reply, status);
            return;
        }
        Value kept = reply;
        kept.set("refresh_token", Value(refreshToken));
        onComplete(kept, status);
    };
    // The adapted completion keeps the substitution; plain drops the reply URL.
    perform(std::move(request), side, plain(ZephalSDKHttpClient::Completion(std::move(complete))), plain(std::move(onError)));
}

}  // namespace

// ---- Headers ------------------------------------------------------------------------------------

std::string ZephalSDKHttpClient::setAuthorizationValue(const std::string& url) {
    // Order matters: these substring checks run before the "authenticate" test, so a URL
    // containing either one gets the client token wherever the text appears.
    if (contains(url, "authentication/otp/verify") || contains(url, "authentication/qrcode")) {
        return "Bearer " + ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN).value_or("");
    }
    const std::string last = lastPathComponent(url);
    if (last == "authenticate") return "";
    // The whole last component must match, so "enrol?x=1" does not count as "enrol" because the
    // query stays part of it.
    if (last == "enrol" || last == "about" || contains(url, "authorization/devices?user_id=")) {
        return "Bearer " + ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN).value_or("");
    }
    auto s = session();
    std::string userToken;
    // The session's in-memory token wins; otherwise the token stored for the user id saved in the
    // defaults is used.
    if (auto token = s->access_Token()) userToken = *token;
    else userToken = s->getAccessTokenWithKeyUserEmailAndServerURL(ZephalDefaults::getDataFromDefaults(ZEPHAL_USERID));
    return "Bearer " + userToken;
}

std::optional<std::string> ZephalSDKHttpClient::editedLanguageNameAsApiRequired() {
    // The host's first localisation for the user's languages, derived again once either changed.
    static auto* firstLocalization = new platform::foundation::EpochCached<std::optional<std::string>>();
    auto localization = firstLocalization->get([]() -> std::optional<std::string> {
        auto localizations = platform::ui::Bundle::main()->preferredLocalizations();
        // With no localisations at all there is no language, and the header is then removed.
        if (localizations.empty()) return std::nullopt;
        return localizations.front();
    });
    if (!localization) return std::nullopt;
    // The session's language table maps the localisation name and may still give no language.
    return session()->languageDictValue(*localization);
}

// ---- Client-built requests -------------------------------------------------------------------

void ZephalSDKHttpClient::postRequest(const Value&, const std::string& urlQuery, const Value& parameters,
                                      Completion onComplete, Failure onError) {
    // No authorization and no refresh-first; the form body holds the dictionary's pairs.
    auto request = clientBuilt("POST", urlQuery, ZEPHAL_NORMAL_REQUEST_TIME_OUT, true);
    setFormBody(request, parameters);
    ReplySide side;
    // Its failures also post "hideprogresshud".
    side.postsHideHud = true;
    perform(std::move(request), side, plain(std::move(onComplete)), plain(std::move(onError)));
}

void ZephalSDKHttpClient::generalGetRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                            CompletionWithURL onComplete, FailureWithURL onError) {
    // [=] copies the URL, parameters and callbacks, so a queued call still owns them while a
    // refresh is under way.
    refreshFirst([=] { generalGetRequest_genericCode(ignored, urlQuery, parameters, onComplete, onError); },
                 [onError](const std::string& text, const Value& status) {
                     // A failed refresh reports the URL as an empty string, not absent, which lets
                     // receivers tell it apart from a missing reply.
                     if (onError) onError(text, status, std::string());
                 });
}

void ZephalSDKHttpClient::generalGetRequest_genericCode(const Value&, const std::string& urlQuery, const Value&,
                                                        CompletionWithURL onComplete, FailureWithURL onError) {
    // The client-built service headers plus the bearer chosen by setAuthorizationValue; the longer
    // signing time-out applies.
    auto request = clientBuilt("GET", urlQuery, ZEPHAL_SIGNING_REQUEST_TIME_OUT, true);
    setAuthorization(request.headers, urlQuery, Auth::Always);
    ReplySide side;
    // "Message" wins over "error_description" when both are present.
    side.failureKeys = {"Message", "error_description"};
    side.rule401 = true;
    side.successLine = kGetSuccess;
    side.lineBeforeCompletion = true;
    // The URL-carrying callbacks are wrapped here directly, since plain would drop the URL.
    Done done = [c = std::move(onComplete)](const Value& o, const Value& s, const std::optional<std::string>& u) {
        if (c) c(o, s, u);
    };
    Fail fail = [f = std::move(onError)](const std::string& t, const Value& s, const std::optional<std::string>& u) {
        if (f) f(t, s, u);
    };
    perform(std::move(request), side, std::move(done), std::move(fail));
}

void ZephalSDKHttpClient::getRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                     Completion onComplete, Failure onError) {
    refreshFirst([=] { getRequest_genericCode(ignored, urlQuery, parameters, onComplete, onError); },
                 [onError](const std::string& text, const Value& status) { if (onError) onError(text, status); });
}

void ZephalSDKHttpClient::getRequest_genericCode(const Value&, const std::string& urlQuery, const Value&,
                                                 Completion onComplete, Failure onError) {
    auto request = clientBuilt("GET", urlQuery, ZEPHAL_NORMAL_REQUEST_TIME_OUT, true);
    setAuthorization(request.headers, urlQuery, Auth::Always);
    ReplySide side;
    // Only "Message" is read from a failure body, and there is no 401 rule, so a 401 reaches
    // onError as an ordinary failure.
    side.failureKeys = {"Message"};
    side.successLine = kGetSuccess;
    side.lineBeforeCompletion = true;
    perform(std::move(request), side, plain(std::move(onComplete)), plain(std::move(onError)));
}

void ZephalSDKHttpClient::getRequest_ForTestURL(const Value&, const std::string& urlQuery, const Value&,
                                                Completion onComplete, Failure onError) {
    // No service headers and no authorization, so the request carries only the component's
    // defaults.
    auto request = clientBuilt("GET", urlQuery, ZEPHAL_NORMAL_REQUEST_TIME_OUT, false);
    ReplySide side;
    side.successLine = kGetSuccess;
    side.lineBeforeCompletion = true;
    perform(std::move(request), side, plain(std::move(onComplete)), plain(std::move(onError)));
}

// ---- Hand-built requests ---------------------------------------------------------------------

void ZephalSDKHttpClient::gernalPostRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                            Completion onComplete, Failure onError) {
    refreshFirst([=] { gernalPostRequest_genericCode(ignored, urlQuery, parameters, onComplete, onError); },
                 [onError](const std::string& text, const Value& status) { if (onError) onError(text, status); });
}

void ZephalSDKHttpClient::gernalPostRequest_genericCode(const Value&, const std::string& urlQuery,
                                                        const Value& parameters, Completion onComplete, Failure onError) {
    const bool grant = lastPathComponent(urlQuery) == "authenticate";
    auto request = handBuilt("POST", urlQuery, ZEPHAL_NORMAL_REQUEST_TIME_OUT, grant ? kForm : kJSON, Auth::WhenNotEmpty);
    // Only a dictionary becomes the body; an array parameter sends no body.
    setPrettyJSONBody(request, parameters, false);
    ReplySide side;
    side.rule401 = true;
    // Each accepted reply updates the session's server-compatibility flag from
    // "authentication_methods".
    side.serverVersionHeader = true;
    perform(std::move(request), side, plain(std::move(onComplete)), plain(std::move(onError)));
}

void ZephalSDKHttpClient::gernalPutRequest(const Value& ignored, const std::string& urlQuery, const Value& parameters,
                                           Completion onComplete, Failure onError) {
    refreshFirst([=] { gernalPutRequest_genericCode(ignored, urlQuery, parameters, onComplete, onError); },
                 [onError](const std::string& text, const Value& status) { if (onError) onError(text, status); });
}

void ZephalSDKHttpClient::gernalPutRequest_genericCode(const Value&, const std::string& urlQuery,
                                                       const Value& parameters, Completion onComplete, Failure onError) {
    auto request = handBuilt("PUT", urlQuery, ZEPHAL_SIGNING_REQUEST_TIME_OUT, kJSON, Auth::Always);
    // Arrays are allowed as the body here, unlike in the other JSON operations.
    setPrettyJSONBody(request, parameters, true);
    ReplySide side;
    // A 404 with no body reports the resource-not-found text instead of the common one.
    side.notFoundKey = kResourceNotFound;
    side.rule401 = true;
    perform(std::move(request), side, plain(std::move(onComplete)), plain(std::move(onError)));
}

void ZephalSDKHttpClient::gernalDeleteRequest(const Value& ignored, const std::string& urlQuery,
                                              const Value& parameters, Completion onComplete, Failure onError) {
    refreshFirst([=] { gernalDeleteRequest_genericCode(ignored, urlQuery, parameters, onComplete, onError); },
                 [onError](const std::string& text, const Value& status) { if (onError) onError(text, status); });
}

void ZephalSDKHttpClient::gernalDeleteRequest_genericCode(const Value&, const std::string& urlQuery,
                                                          const Value& parameters, Completion onComplete,
                                                          Failure onError) {
    auto request = handBuilt("DELETE", urlQuery, ZEPHAL_NORMAL_REQUEST_TIME_OUT, kJSON, Auth::Always);
    setPrettyJSONBody(request, parameters, false);
    ReplySide side;
    // A failure without a usable text skips the component's description and goes straight to the
    // common error text.
    side.shortFallback = true;
    side.rule401 = true;
    perform(std::move(request), side, plain(std::move(onComplete)), plain(std::move(onError)));
}

void ZephalSDKHttpClient::deleteRequest(const Value&, const std::string& urlQuery, const Value& parameters,
                                        Completion onComplete, Failure onError) {
    // No "Accept-Language" (language is false) and no refresh-first; the content type is the form
    // one and the body is the parameter text as given.
    auto request = handBuilt("DELETE", urlQuery, ZEPHAL_NORMAL_REQUEST_TIME_OUT, kForm, Auth::Always, false);
    // A parameter that is not text leaves the body empty.
    if (parameters.isString()) request.body.assign(parameters.string().begin(), parameters.string().end());
    ReplySide side;
    // The raw reader hands the body over without JSON decoding; only "Message" is read from a
    // failure body.
    side.rawReader = true;
    side.failureKeys = {"Message"};
    perform(std::move(request), side, plain(std::move(onComplete)), plain(std::move(onError)));
}

void ZephalSDKHttpClient::postRequestForOTPVerification(const Value&, const std::string& urlQuery,
                                                        const Value& parameters, Completion onComplete,
                                                        Failure onError) {
    // Default ReplySide: "error_description" failure text, no 401 rule, no server header; the
    // authorization is whatever setAuthorizationValue picks for the URL.
    auto request = handBuilt("POST", urlQuery, ZEPHAL_NORMAL_REQUEST_TIME_OUT, kJSON, Auth::WhenNotEmpty);
    setPrettyJSONBody(request, parameters, false);
    perform(std::move(request), ReplySide{}, plain(std::move(onComplete)), plain(std::move(onError)));
}

void ZephalSDKHttpClient::postRequestToQRVerify(const Value&, const std::string& urlQuery, const Value& parameters,
                                                Completion onComplete, Failure onError) {
    // Same request and reply handling as postRequestForOTPVerification; only the URL passed in
    // differs.
    auto request = handBuilt("POST", urlQuery, ZEPHAL_NORMAL_REQUEST_TIME_OUT, kJSON, Auth::WhenNotEmpty);
    setPrettyJSONBody(request, parameters, false);
    perform(std::move(request), ReplySide{}, plain(std::move(onComplete)), plain(std::move(onError)));
}

void ZephalSDKHttpClient::otpGenerationPostRequest(const Value&, const std::string& urlQuery, const Value& parameters,
                                                   Completion onComplete, Failure onError) {
    const bool grant = lastPathComponent(urlQuery) == "authenticate";
    // Built like gernalPostRequest_genericCode but sent at once, without refresh-first or the 401
    // rule.
    auto request = handBuilt("POST", urlQuery, ZEPHAL_NORMAL_REQUEST_TIME_OUT, grant ? kForm : kJSON, Auth::WhenNotEmpty);
    setPrettyJSONBody(request, parameters, false);
    ReplySide side;
    side.serverVersionHeader = true;
    perform(std::move(request), side, plain(std::move(onComplete)), plain(std::move(onError)));
}

void ZephalSDKHttpClient::getRegisteredDevices_PostRequest(const Value&, const std::string& urlQuery,
                                                           const Value& parameters, Completion onComplete,
                                                           Failure onError) {
    // Auth::None: no authorization header at all, whatever the URL.
    auto request = handBuilt("POST", urlQuery, 60, kJSON, Auth::None);
    setPrettyJSONBody(request, parameters, false);
    ReplySide side;
    side.rule401 = true;
    side.successLine = "Get devices list API success";
    perform(std::move(request), side, plain(std::move(onComplete)), plain(std::move(onError)));
}

// ---- Token refresh and the 401 rule ------------------------------------------------------------

void ZephalSDKHttpClient::refereshToken(const Value&, Completion onComplete, Failure onError) {
    // No refresh-first and no RefreshFlight; when the 401 rule takes the reply, the empty dropped
    // callback means neither callback runs.
    sendRefreshGrant(std::move(onComplete), std::move(onError), {});
}

bool ZephalSDKHttpClient::takeDesiredActionIfAccessTokenExpired(std::int64_t statusCode) {
    // Example: 403 returns false with nothing hidden; 401 hides the overlay first, then returns
    // true only when an SDK screen is showing.
    if (statusCode != ACCESS_TOKE_EXPIRED_STATUS_CODE_APP) return false;
    auto s = session();
    s->hideProgessHud();
    if (!s->isCurrentPresentControllerShowing()) return false;
    // The session is dropped before returning true, and the caller then skips its callbacks.
    s->sendToRefereshLogic();
    return true;
}

// ---- Connection-delegate leftovers ----------------------------------------------------------

void ZephalSDKHttpClient::connectionDidFailWithError(const Value&, const Value&) {
    platform::support::SystemLog::shared().write("did it");
}
void ZephalSDKHttpClient::connectionDidReceiveData(const Value&, const Value&) {
    platform::support::SystemLog::shared().write("did it");
}
void ZephalSDKHttpClient::connectionDidFinishLoading(const Value&) { platform::support::SystemLog::shared().write("did it"); }

}  // namespace zephal
