// The SDK's HTTP client against the stand-in service: the bearer rule, what goes out per
// operation (headers, bodies, time-outs) and how replies become successes or failure texts.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/FormEncoder.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/ReplyReader.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Locale.h"
#include "platform/ui/NavigationController.h"
#include "sdk/HttpServiceFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"

namespace zephal::testing {
namespace {

using Client = ZephalSDKHttpClient;

// What one call of an operation ended in.
struct Outcome {
    // Counts every run of either callback, so a case can tell one answer from a doubled one, and
    // from none when the 401 rule swallows the call.
    int callbacks = 0;
    // Set only by the completion, so a failure or no answer at all leaves it false.
    bool success = false;
    // Records whether the callback ran on the main thread; the reply cases require it to be true.
    bool onMainThread = false;
    Value object;
    std::string text;
    // Starts at -1, so a value of 0 comes from a callback and not from this default.
    std::int64_t status = -1;
    // Filled only by the generalGet wrapper, from the URL its callbacks report; the other
    // operations leave it empty.
    std::optional<std::string> url;
};

using Call = std::function<void(const std::string& url, const Value& params, Outcome& out)>;

// Returns a completion that holds a reference to `out`, so `out` must outlive the request. `run`
// keeps its Outcome alive by pumping until a callback has arrived.
Client::Completion done(Outcome& out) {
    return [&out](const Value& o, const Value& s) {
        ++out.callbacks;
        out.success = true;
        out.object = o;
        out.status = s.integerValue();
        out.onMainThread = platform::foundation::isMainThread();
    };
}
// The failure twin of `done`: it records the text and status and leaves `success` false.
Client::Failure failed(Outcome& out) {
    return [&out](const std::string& t, const Value& s) {
        ++out.callbacks;
        out.text = t;
        out.status = s.integerValue();
        out.onMainThread = platform::foundation::isMainThread();
    };
}

// The operations by a short name.
const std::map<std::string, Call>& operations() {
    // Built once, on the first call. Each entry adapts one client operation's own signature to the
    // common `Call` shape, so tests can run every operation in a loop by its short name. Every
    // operation gets `{}` as its first argument.
    static const std::map<std::string, Call> ops = {
        {"postRequest", [](auto& u, auto& p, Outcome& o) { Client::postRequest({}, u, p, done(o), failed(o)); }},
        {"generalGet",
         [](auto& u, auto& p, Outcome& o) {
             // This variant's callbacks also carry a URL, which is stored after the common
             // handling so tests can check which URL the reply reports.
             Client::generalGetRequest_genericCode(
                 {}, u, p,
                 [&o](const Value& v, const Value& s, const std::optional<std::string>& url) {
                     done(o)(v, s);
                     o.url = url;
                 },
                 [&o](const std::string& t, const Value& s, const std::optional<std::string>& url) {
                     failed(o)(t, s);
                     o.url = url;
                 });
         }},
        {"get", [](auto& u, auto& p, Outcome& o) { Client::getRequest_genericCode({}, u, p, done(o), failed(o)); }},
        {"testURL", [](auto& u, auto& p, Outcome& o) { Client::getRequest_ForTestURL({}, u, p, done(o), failed(o)); }},
        {"post", [](auto& u, auto& p, Outcome& o) { Client::gernalPostRequest_genericCode({}, u, p, done(o), failed(o)); }},
        {"put", [](auto& u, auto& p, Outcome& o) { Client::gernalPutRequest_genericCode({}, u, p, done(o), failed(o)); }},
        {"delete", [](auto& u, auto& p, Outcome& o) { Client::gernalDeleteRequest_genericCode({}, u, p, done(o), failed(o)); }},
        {"rawDelete", [](auto& u, auto& p, Outcome& o) { Client::deleteRequest({}, u, p, done(o), failed(o)); }},
        {"otpVerify", [](auto& u, auto& p, Outcome& o) { Client::postRequestForOTPVerification({}, u, p, done(o), failed(o)); }},
        {"qrVerify", [](auto& u, auto& p, Outcome& o) { Client::postRequestToQRVerify({}, u, p, done(o), failed(o)); }},
        {"otpGeneration", [](auto& u, auto& p, Outcome& o) { Client::otpGenerationPostRequest({}, u, p, done(o), failed(o)); }},
        {"devicesPost",
         [](auto& u, auto& p, Outcome& o) { Client::getRegisteredDevices_PostRequest({}, u, p, done(o), failed(o)); }},
        {"outerGeneralGet",
         [](auto& u, auto& p, Outcome& o) {
             // The outer variant's callbacks also take a URL, but it is ignored here, so
             // `Outcome::url` stays empty for this operation.
             Client::generalGetRequest(
                 {}, u, p, [&o](const Value& v, const Value& s, const std::optional<std::string>&) { done(o)(v, s); },
                 [&o](const std::string& t, const Value& s, const std::optional<std::string>&) { failed(o)(t, s); });
         }},
        {"outerGet", [](auto& u, auto& p, Outcome& o) { Client::getRequest({}, u, p, done(o), failed(o)); }},
        {"outerPost", [](auto& u, auto& p, Outcome& o) { Client::gernalPostRequest({}, u, p, done(o), failed(o)); }},
        {"outerPut", [](auto& u, auto& p, Outcome& o) { Client::gernalPutRequest({}, u, p, done(o), failed(o)); }},
        {"outerDelete", [](auto& u, auto& p, Outcome& o) { Client::gernalDeleteRequest({}, u, p, done(o), failed(o)); }},
    };
    return ops;
}

// Where a request of each method lands on the service (the scripts answer before any check).
struct Target {
    // The service endpoint whose script and request record a case uses.
    ra::Endpoint endpoint;
    // Appended to base(); the request ids in the PUT and DELETE paths only need to reach the
    // scripted endpoint.
    std::string path;
};
// Maps a method to an endpoint. Any method other than GET, PUT or DELETE falls back to the
// certificate endpoint, so every POST-style operation lands there.
Target targetFor(const std::string& method) {
    if (method == "GET") return {ra::Endpoint::PendingRequest, "/v1/authorization/request"};
    if (method == "PUT") return {ra::Endpoint::SignedResult, "/v1/authorization/request/7"};
    if (method == "DELETE") return {ra::Endpoint::CancelRequest, "/v1/authorization/request/7"};
    return {ra::Endpoint::Certificate, "/v1/authorization/certificate"};
}
// Any name not listed is POST. For example, "otpVerify" gives POST, so its request is recorded at
// the certificate endpoint.
std::string methodOf(const std::string& op) {
    if (op == "generalGet" || op == "get" || op == "testURL" || op == "outerGeneralGet" || op == "outerGet") return "GET";
    if (op == "put" || op == "outerPut") return "PUT";
    if (op == "delete" || op == "rawDelete" || op == "outerDelete") return "DELETE";
    return "POST";
}

class HttpClientTest : public HttpServiceTest {
protected:
    // Puts a different token in each store so that the bearer tests can tell which one a URL
    // picked: the client token goes in the keychain and the user token in the session.
    void SetUp() override {
        HttpServiceTest::SetUp();
        ZephalSDKKeychainStore::setString(ZEPHAL_FIRSTACEESSTOKEN, std::string("client-token-1"));
        session()->setAccess_Token(std::string("user-token-1"));
    }

    // Starts one operation and waits until it has called back and no request is still running, so
    // a late request cannot spill into the next case. `drain` then runs any main-thread work that
    // is still queued.
    Outcome run(const std::string& op, const std::string& url, const Value& params = {}) {
        Outcome out;
        operations().at(op)(url, params, out);
        // The pump's result is not checked here; callers judge the Outcome instead.
        env.pump([&] { return out.callbacks > 0 && platform::net::HTTPClient::shared().runningCount() == 0; });
        env.drain();
        return out;
    }
};

// The URL alone picks the token. The OTP, QR, enrol and about paths, with or without a trailing
// slash, take the client token, and so does the devices query form. The token endpoint gets no
// value. The devices path form and all other paths take the user token.
TEST_F(HttpClientTest, BearerRuleFollowsTheURL) {
    struct Case {
        std::string suffix;
        std::string expected;
    };
    const Case cases[] = {
        {"/v1/authentication/otp/verify", "Bearer client-token-1"},
        {"/v1/authentication/qrcode", "Bearer client-token-1"},
        {"/v1/user/enrol", "Bearer client-token-1"},
        {"/v1/about", "Bearer client-token-1"},
        {"/v1/about/", "Bearer client-token-1"},
        {"/v1/authorization/devices?user_id=alice", "Bearer client-token-1"},
        {"/v1/authenticate", ""},
        {"/v1/authorization/devices/dev-1", "Bearer user-token-1"},
        {"/v1/authorization/request", "Bearer user-token-1"},
        {"/v1/authenticate/revoke", "Bearer user-token-1"},
        {"/v1/users/profile/device/settings", "Bearer user-token-1"},
    };
    // The suffix is streamed into the failure message, so a broken case names its URL.
    for (const auto& c : cases)
        EXPECT_EQ(Client::setAuthorizationValue(base() + c.suffix), c.expected) << c.suffix;
}

TEST_F(HttpClientTest, UserTokenComesFromTheRecordWhenTheSessionHasNone) {
    // With no session token and a current user who has no stored record, the header keeps only its
    // "Bearer " prefix.
    session()->setAccess_Token(std::nullopt);
    setCurrentUser("nobody");
    EXPECT_EQ(Client::setAuthorizationValue(base() + "/v1/authorization/request"), "Bearer ");

    // signIn returns the token it stored. After the session token is cleared, that stored token is
    // the one used.
    std::string stored = signIn("alice", "dev-1");
    session()->setAccess_Token(std::nullopt);
    EXPECT_EQ(Client::setAuthorizationValue(base() + "/v1/authorization/request"), "Bearer " + stored);
    // An empty token held by the session counts as set.
    session()->setAccess_Token(std::string());
    EXPECT_EQ(Client::setAuthorizationValue(base() + "/v1/authorization/request"), "Bearer ");
}

// What each operation puts on the wire, and its time-out on the virtual clock.
TEST_F(HttpClientTest, RequestSidePerOperation) {
    // One row per operation. `timeout` is in seconds on the virtual clock, and an empty optional
    // means the header must be absent.
    struct Case {
        std::string op;
        double timeout;
        std::optional<std::string> contentType;
        std::optional<std::string> authorization;
        bool accept;       // "Accept: application/json"
        bool apiLanguage;  // "Accept-Language" is the service language (else the component's list)
        bool userAgent;    // the component's own "User-Agent" (client-built operations)
    };
    const std::string form = "application/x-www-form-urlencoded", json = "application/json";
    const std::string user = "Bearer user-token-1";
    // generalGet and put wait 180 s, devicesPost waits 60 s and the rest wait 120 s. testURL alone
    // sends neither Accept nor authorization, and it sends the component's language list.
    const Case cases[] = {
        {"postRequest", 120, form, std::nullopt, true, true, true},
        {"generalGet", 180, std::nullopt, user, true, true, true},
        {"get", 120, std::nullopt, user, true, true, true},
        {"testURL", 120, std::nullopt, std::nullopt, false, false, true},
        {"post", 120, json, user, true, true, false},
        {"put", 180, json, user, true, true, false},
        {"delete", 120, json, user, true, true, false},
        {"rawDelete", 120, form, user, true, false, false},
        {"otpVerify", 120, json, user, true, true, false},
        {"qrVerify", 120, json, user, true, true, false},
        {"otpGeneration", 120, json, user, true, true, false},
        {"devicesPost", 60, json, std::nullopt, true, true, false},
    };
    // The apiLanguage expectations below depend on this mapping of the host's localisation to
    // "en-US".
    ASSERT_EQ(Client::editedLanguageNameAsApiRequired(), std::optional<std::string>("en-US"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        Target target = targetFor(methodOf(c.op));
        service->clearRecordedRequests();
        // The held request gets no answer, so only the client's time-out can end it.
        service->script(target.endpoint, ra::ScriptedReply::hold());
        Outcome out;
        operations().at(c.op)(base() + target.path, Value{{"k", Value("v")}}, out);
        // Waits only until the request has arrived; the callback must not come yet.
        ASSERT_TRUE(env.pump([&] { return recorded(target.endpoint).size() == 1; }));
        auto sent = recorded(target.endpoint).front();
        EXPECT_EQ(sent.method, methodOf(c.op));
        EXPECT_EQ(sent.header("Content-Type"), c.contentType);
        EXPECT_EQ(sent.header("authorization"), c.authorization);
        EXPECT_EQ(sent.header("Accept"), c.accept ? std::optional<std::string>(json) : std::nullopt);
        // An API-language row expects "en-US". testURL expects the component list for a single
        // "en" language, and the rest (rawDelete) expect nothing.
        std::string language = c.apiLanguage ? "en-US" : c.op == "testURL" ? "en;q=1" : "";
        EXPECT_EQ(headerOf(sent, "Accept-Language"), language);
        // The header must be present and name iOS exactly when the row says the component built
        // it.
        EXPECT_EQ(hasHeader(sent, "User-Agent") && headerOf(sent, "User-Agent").find("iOS") != std::string::npos,
                  c.userAgent);

        // Goes to one second before the time-out, e.g. 119 s for a 120 s row. After `drain` no
        // callback may have run. The next second reaches the limit and must fail the call with
        // status 0 and a non-empty text.
        env.advance(c.timeout - 1);
        env.drain();
        EXPECT_EQ(out.callbacks, 0);
        env.advance(1);
        ASSERT_TRUE(env.pump([&] { return out.callbacks > 0; }));
        EXPECT_FALSE(out.success);
        EXPECT_EQ(out.status, 0);
        EXPECT_FALSE(out.text.empty());
        // Ends the held request and removes the script, so the next row starts with nothing
        // pending.
        service->releaseHolds();
        service->clearScripts();
    }
}

// The component's header fields are kept between requests; a change of what they are made of
// shows in the next request.
TEST_F(HttpClientTest, ComponentHeaderFieldsFollowTheBundleTheDeviceAndTheLanguages) {
    Target target = targetFor("GET");
    service->script(target.endpoint, ra::ScriptedReply::withStatus(200, "{}"));
    // Returns an empty RecordedRequest when nothing was recorded, so the later checks fail instead
    // of reading from an empty list.
    auto sendOne = [&] {
        service->clearRecordedRequests();
        run("testURL", base() + target.path);
        EXPECT_EQ(recorded(target.endpoint).size(), 1u);
        return recorded(target.endpoint).empty() ? ra::RecordedRequest{} : recorded(target.endpoint).front();
    };
    const auto first = sendOne();
    EXPECT_EQ(headerOf(first, "Accept-Language"), "en;q=1");
    const std::string firstAgent = headerOf(first, "User-Agent");
    // Proves the version is not already there, so finding it later shows the header really
    // changed.
    EXPECT_EQ(firstAgent.find("9.9.9"), std::string::npos);

    // The main bundle outlives the test: its version is put back.
    auto bundle = platform::ui::Bundle::main();
    const Value version = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
    // An empty shared_ptr with a deleter runs the deleter when it goes out of scope, even after a
    // failed assertion. The captured `bundle` and `version` are declared earlier, so they still
    // exist when the version is put back.
    std::shared_ptr<void> putBack(nullptr, [&](void*) { bundle->setInfoValue("CFBundleShortVersionString", version); });
    bundle->setInfoValue("CFBundleShortVersionString", "9.9.9");
    platform::device::DeviceProfile::current().setSystemVersion("17.1");
    platform::ui::Locale::setPreferredLanguages({"vi", "en"});
    const auto second = sendOne();
    // Each language after the first gets a lower weight: 1 for the first, 0.9 for the second.
    EXPECT_EQ(headerOf(second, "Accept-Language"), "vi;q=1, en;q=0.9");
    const std::string agent = headerOf(second, "User-Agent");
    // The bundle version is taken at request time and follows a slash in the header.
    EXPECT_NE(agent.find("/9.9.9 ("), std::string::npos) << agent;
    EXPECT_NE(agent.find("iOS 17.1;"), std::string::npos) << agent;
}

TEST_F(HttpClientTest, NoAcceptLanguageWhenTheLocalisationHasNoServiceLanguage) {
    // The host's localisation ("en") has no entry in the table.
    auto table = session()->languageDictValues();
    // Erasing one entry shows that "en" was in the table before the test removed it.
    ASSERT_EQ(table.erase("en"), 1u);
    session()->setLanguageDictValues(table);
    // With no table entry there is no service language, so the header is left out.
    EXPECT_EQ(Client::editedLanguageNameAsApiRequired(), std::nullopt);
    for (const std::string op : {"postRequest", "get", "post", "delete", "testURL"}) {
        Target target = targetFor(methodOf(op));
        service->clearRecordedRequests();
        service->script(target.endpoint, ra::ScriptedReply::withStatus(200, "{}"));
        run(op, base() + target.path, Value{{"k", Value("v")}});
        ASSERT_EQ(recorded(target.endpoint).size(), 1u) << op;
        // testURL still sends the component's own list, so only it keeps the header.
        EXPECT_EQ(hasHeader(recorded(target.endpoint).front(), "Accept-Language"), op == "testURL") << op;
    }
}

TEST_F(HttpClientTest, FormBodyIsSortedAndPercentEncoded) {
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::withStatus(200, "{}"));
    // Keys sort by byte value, so uppercase "Mid" comes before "alpha", and "list[x].y" comes
    // before "zeta". Keys are sent as they are, brackets included. In values, reserved signs and
    // non-ASCII bytes become %XX, a space becomes %20, and ~-._ are kept.
    Value params{{"zeta", Value("a b")},
                 {"alpha", Value(":/?&=;+!@#$()',*")},
                 {"Mid", Value("\xC3\xA9~-._")},
                 {"list[x].y", Value("1")}};
    Outcome out = run("postRequest", base() + "/v1/authenticate", params);
    EXPECT_TRUE(out.success);
    auto sent = recorded(ra::Endpoint::Authenticate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              "Mid=%C3%A9~-._&alpha=%3A%2F%3F%26%3D%3B%2B%21%40%23%24%28%29%27%2C%2A&list[x].y=1&zeta=a%20b");
    EXPECT_EQ(headerOf(sent[0], "Content-Type"), "application/x-www-form-urlencoded");
    // The token endpoint gets no authorization, as the bearer rule says.
    EXPECT_FALSE(hasHeader(sent[0], "authorization"));
}

TEST_F(HttpClientTest, HandBuiltBodiesArePrettyJSON) {
    struct Case {
        std::string op;
        std::string path;
        ra::Endpoint endpoint;
        Value params;
        bool jsonBody;  // otherwise no body at all
    };
    // A nested dictionary and an array, to check both shapes of JSON body.
    Value dict{{"b", Value(1)}, {"a", Value{{"c", Value("d")}}}};
    Value list(platform::foundation::Array{Value("x"), Value(2)});
    // A dictionary becomes a body for post, put and delete, and an array does so for put. An array
    // on delete and a plain string on post leave the body empty.
    const Case cases[] = {
        {"post", "/v1/authorization/certificate", ra::Endpoint::Certificate, dict, true},
        {"put", "/v1/authorization/request/7", ra::Endpoint::SignedResult, list, true},
        {"put", "/v1/authorization/request/7", ra::Endpoint::SignedResult, dict, true},
        {"delete", "/v1/authorization/request/7", ra::Endpoint::CancelRequest, dict, true},
        {"delete", "/v1/authorization/request/7", ra::Endpoint::CancelRequest, list, false},
        {"post", "/v1/authorization/certificate", ra::Endpoint::Certificate, Value("text"), false},
    };
    for (const auto& c : cases) {
        service->clearRecordedRequests();
        service->script(c.endpoint, ra::ScriptedReply::withStatus(200, "{}"));
        run(c.op, base() + c.path, c.params);
        auto sent = recorded(c.endpoint);
        ASSERT_EQ(sent.size(), 1u) << c.op;
        if (!c.jsonBody) {
            EXPECT_TRUE(sent[0].body.empty()) << c.op;
            continue;
        }
        // The body must match the pretty serialisation of the parameters, contain a newline and
        // parse back to the same value.
        EXPECT_EQ(sent[0].body, platform::foundation::JSONSerialization::stringWithJSONObject(c.params, true).value());
        EXPECT_NE(sent[0].body.find('\n'), std::string::npos) << "indented";
        EXPECT_EQ(platform::foundation::JSONSerialization::JSONObjectWithData(sent[0].body).value(), c.params);
    }
}

// The token URL switches the Content-Type to form and drops authorization, but the body is still
// JSON.
TEST_F(HttpClientTest, HandBuiltPostToTheTokenEndpointIsFormTypedWithoutAuthorization) {
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::withStatus(200, "{}"));
    run("post", base() + "/v1/authenticate", Value{{"grant_type", Value("x")}});
    auto sent = recorded(ra::Endpoint::Authenticate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(headerOf(sent[0], "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(hasHeader(sent[0], "authorization"));
    EXPECT_EQ(sent[0].body.front(), '{');
}

TEST_F(HttpClientTest, RepliesBecomeResultsOrFailureTexts) {
    // The assertion makes sure the key resolved to a localised text; otherwise, comparing with the
    // raw key would prove nothing.
    const std::string common = text("ZEPHAL_COMMON_ERROR_MSG");
    const std::string notFound = text("ZEPHAL_COMMON_ERROR_RESOURCE_NOT_FOUND");
    ASSERT_NE(common, "ZEPHAL_COMMON_ERROR_MSG");
    const std::string both = R"({"Message":"from message","error_description":"from description"})";
    const std::string onlyDescription = R"({"error_description":"from description"})";
    struct Case {
        std::string op;
        int status;
        std::string body;
        std::string mediaType;
        bool success;
        std::string expected;  // the failure text, or the compact JSON of the result ("" for none)
    };
    // Expected choices: a 404 with no body gives the common text for get and the not-found text
    // for put. get and generalGet prefer "Message", while post, put and postRequest use
    // "error_description". A get 400 with only a description, and any 401 here, fall to the
    // generic library text. HTML is refused even at 200. An empty or blank body that succeeds
    // yields no object.
    const Case cases[] = {
        {"get", 200, R"({"x":1})", "application/json", true, R"({"x":1})"},
        {"get", 200, R"([1,2])", "text/json", true, "[1,2]"},
        {"post", 201, R"({"x":1})", "text/javascript", true, R"({"x":1})"},
        {"get", 200, "", "application/json", true, ""},
        {"put", 200, " ", "application/json", true, ""},
        {"get", 404, "", "application/json", false, common},
        {"put", 404, "", "application/json", false, notFound},
        {"put", 404, onlyDescription, "application/json", false, "from description"},
        {"get", 400, both, "application/json", false, "from message"},
        {"generalGet", 400, both, "application/json", false, "from message"},
        {"generalGet", 400, onlyDescription, "application/json", false, "from description"},
        {"post", 400, both, "application/json", false, "from description"},
        {"get", 400, onlyDescription, "application/json", false, "Request failed: bad request (400)"},
        {"post", 500, "<html>down</html>", "text/html", false, "Request failed: internal server error (500)"},
        {"post", 200, "<html>ok</html>", "text/html", false, "Request failed: unacceptable content-type: text/html"},
        {"get", 200, "not json", "application/json", false, platform::net::ReplyReader::kJSONReadError},
        {"delete", 400, R"({"error_description":""})", "application/json", false, common},
        {"delete", 400, R"({"x":1})", "application/json", false, common},
        {"delete", 500, "", "application/json", false, "Request failed: internal server error (500)"},
        {"postRequest", 403, R"({"error_description":"denied"})", "application/json", false, "denied"},
        {"get", 401, R"({"error_description":"expired"})", "application/json", false, "Request failed: unauthorized (401)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op + " " + std::to_string(c.status) + " " + c.body);
        Target target = targetFor(methodOf(c.op));
        service->script(target.endpoint, ra::ScriptedReply::withStatus(c.status, c.body, c.mediaType));
        Outcome out = run(c.op, base() + target.path);
        // Exactly one callback, on the main thread, carrying the reply's own status.
        ASSERT_EQ(out.callbacks, 1);
        EXPECT_TRUE(out.onMainThread);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.success, c.success);
        if (c.success) {
            if (c.expected.empty()) {
                EXPECT_TRUE(out.object.isAbsent());
            } else {
                // Compact serialisation makes the comparison independent of how the reply was
                // spaced.
                EXPECT_EQ(platform::foundation::JSONSerialization::stringWithJSONObject(out.object).value_or("?"), c.expected);
            }
        } else {
            EXPECT_EQ(out.text, c.expected);
        }
        // generalGet must report the URL it was called with.
        if (c.op == "generalGet") {
            EXPECT_EQ(out.url, base() + target.path);
        }
        // Removes this row's script so a later row with another method does not inherit it.
        service->clearScripts();
    }
}

// rawDelete passes the reply's bytes through without parsing them, and sends a string parameter
// unchanged as the body.
TEST_F(HttpClientTest, RawDeleteHandsOverTheBodyBytes) {
    service->script(ra::Endpoint::CancelRequest, ra::ScriptedReply::withStatus(200, "plain bytes", "text/plain"));
    Outcome out = run("rawDelete", base() + "/v1/authorization/request/7", Value("a=1&b=2"));
    ASSERT_TRUE(out.success);
    EXPECT_EQ(out.object, Value(platform::foundation::Bytes{'p', 'l', 'a', 'i', 'n', ' ', 'b', 'y', 't', 'e', 's'}));
    EXPECT_EQ(recorded(ra::Endpoint::CancelRequest).front().body, "a=1&b=2");
}

// The observer counts the "hideprogresshud" notification: none after a 200 and exactly one after a
// 400.
TEST_F(HttpClientTest, ClientBuiltPostAnnouncesItsFailuresOnly) {
    int posted = 0;
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        "hideprogresshud", [&](const platform::foundation::Notification&) { ++posted; });
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::withStatus(200, "{}"));
    run("postRequest", base() + "/v1/authenticate");
    EXPECT_EQ(posted, 0);
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::withStatus(400, "{}"));
    run("postRequest", base() + "/v1/authenticate");
    EXPECT_EQ(posted, 1);
    // Removed here because the observer's lambda refers to the local `posted`.
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(HttpClientTest, AuthenticationMethodsHeaderSetsTheServerFlag) {
    struct Case {
        std::string op;
        std::optional<std::string> header;
        bool expected;
    };
    const Case cases[] = {
        {"post", "true", true}, {"post", " YES", true}, {"post", "1", true},   {"post", "false", false},
        {"post", std::nullopt, false}, {"otpGeneration", "t", true}, {"otpGeneration", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The flag starts opposite to the expectation, so each case passes only if the reply
        // header set it.
        session()->setIsServerVersionNotCompatible(!c.expected);
        auto reply = ra::ScriptedReply::withStatus(200, "{}");
        if (c.header) reply.headers.emplace_back("authentication_methods", *c.header);
        service->script(ra::Endpoint::Certificate, reply);
        // Both operations are POSTs, so both use the certificate endpoint scripted just above.
        run(c.op, base() + "/v1/authorization/certificate");
        EXPECT_EQ(session()->isServerVersionNotCompatible(), c.expected) << c.op << " " << c.header.value_or("(none)");
    }
}

TEST_F(HttpClientTest, NoReplyGivesStatusZero) {
    // The dropped request gets no HTTP reply, so the failure has status 0 and still carries a
    // text.
    service->script(ra::Endpoint::About, ra::ScriptedReply::drop());
    Outcome dropped = run("get", base() + "/v1/about");
    EXPECT_FALSE(dropped.success);
    EXPECT_EQ(dropped.status, 0);
    EXPECT_FALSE(dropped.text.empty());

    // Port 1 on loopback refuses the connection. The failure reports status 0 and no URL.
    const std::string closedPort = "https://127.0.0.1:1/klnx/service/plq/v1/about";
    Outcome refused = run("generalGet", closedPort);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.text.empty());
    EXPECT_FALSE(refused.url.has_value());
}

// Which operations renew an expired token first, and which end the session on a 401 while an
// SDK screen is showing (the others report the 401 as an ordinary failure).
TEST_F(HttpClientTest, RefreshFirstAndThe401RulePerOperation) {
    struct Case {
        std::string op;
        bool refreshesFirst;
        bool rule401;
    };
    // Only the outer-prefixed operations send a refresh grant first. The 401 rule covers
    // generalGet, post, put, delete and devicesPost, plus every outer operation except outerGet.
    const Case cases[] = {
        {"postRequest", false, false},  {"generalGet", false, true},     {"get", false, false},
        {"testURL", false, false},      {"post", false, true},           {"put", false, true},
        {"delete", false, true},        {"rawDelete", false, false},     {"otpVerify", false, false},
        {"qrVerify", false, false},     {"otpGeneration", false, false}, {"devicesPost", false, true},
        {"outerGeneralGet", true, true}, {"outerGet", true, false},      {"outerPost", true, true},
        {"outerPut", true, true},       {"outerDelete", true, true},
    };
    auto host = std::make_shared<platform::ui::ViewController>();
    auto navigation = platform::ui::NavigationController::withRoot(host);
    // The host screen is the root; each case pushes its SDK screen on top of it.
    window->setRootViewController(navigation);  // SDK screens are pushed on the host's stack
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        Target target = targetFor(methodOf(c.op));

        // An expired token of a registered device.
        signIn("alice", "dev-1");
        // As in the refresh tests, 3300 s is past the stored expiry, so an outer operation must
        // refresh before sending.
        env.advance(3300);
        service->clearRecordedRequests();
        service->script(target.endpoint, ra::ScriptedReply::withStatus(200, "{}"));
        Outcome sent = run(c.op, base() + target.path);
        EXPECT_EQ(sent.status, 200);
        // Only a refresh grant reaches the authenticate endpoint.
        EXPECT_EQ(recorded(ra::Endpoint::Authenticate).size(), c.refreshesFirst ? 1u : 0u);
        service->clearScripts();

        // A 401 while an SDK screen is showing.
        signIn("alice", "dev-1");
        auto screen = std::make_shared<platform::ui::ViewController>();
        navigation->pushViewController(screen, false);
        // Marks the pushed screen as the SDK screen on show, which the 401 rule checks.
        session()->setCurrentPresentController(screen);
        service->script(target.endpoint, ra::ScriptedReply::unauthorized());
        Outcome refused;
        operations().at(c.op)(base() + target.path, {}, refused);
        // A 401-rule case never calls back, so the wait also ends once the session's device id is
        // gone.
        ASSERT_TRUE(env.pump([&] {
            return (refused.callbacks > 0 || session()->getSecureNumberFromKeyUserEmailAndServerURL().empty()) &&
                   platform::net::HTTPClient::shared().runningCount() == 0;
        }));
        env.drain();
        // Under the rule there is no callback, the device id is cleared and the stack is back to
        // the host screen alone.
        if (c.rule401) {
            EXPECT_EQ(refused.callbacks, 0);
            EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "");
            EXPECT_EQ(navigation->viewControllers().size(), 1u);
        } else {
            // Otherwise the 401 is an ordinary failure and the device record stays. The screen is
            // popped by hand so the next case starts from the host screen.
            EXPECT_EQ(refused.callbacks, 1);
            EXPECT_EQ(refused.status, 401);
            EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "dev-1");
            navigation->popToRootViewControllerAnimated(false);
        }
        // Clears the marker so the next case's 200 part runs with no SDK screen set.
        session()->setCurrentPresentController(nullptr);
        service->clearScripts();
    }
}

}  // namespace
}  // namespace zephal::testing
