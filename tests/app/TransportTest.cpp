// Request building and the pinned session.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "Orvella_IOS/Services/API/AuthenticateAPI.h"
#include "Orvella_IOS/Services/Network/RouterNetworkService.h"
#include "app/AppTestSupport.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/security/SecKey.h"

namespace orvella::testing {
namespace {

using platform::foundation::Bytes;
using platform::foundation::Settings;
using platform::foundation::Value;
namespace acct = services::account;

// A body record made of a dictionary value.
struct ValueBody : Encodable {
    Value value;
    explicit ValueBody(Value v) : value(std::move(v)) {}
    Value encoded() const override { return value; }
};

// A fetcher whose reply handling is the real one.
std::shared_ptr<BaseAPIFetcher> fetcher() { return std::make_shared<BaseAPIFetcher>(); }

class RequestBuildingTest : public AppTest {};

// Table-driven check of what makeURLRequest puts on a POST: method, URL, a 10 s timeout, cache
// policy 1, at most one header, and the body, across combinations of caller headers and body
// kinds.
TEST_F(RequestBuildingTest, JsonBodyHeadersMethodCachePolicyAndTimeOut) {
    // The record encodes as {"a":"x","n":5}, so the JSON cases expect exactly that text, with the
    // keys in this order and no spaces.
    ValueBody body(Value{{"a", Value("x")}, {"n", Value(5)}});
    struct Case {
        const char* name;
        std::optional<std::map<std::string, std::string>> headers;
        std::optional<HTTPBody> kind;
        bool withBody;
        std::string contentType;  // "" = none
        std::string body;         // "*" = the multipart form of the record
    };
    // Content-Type is matched without regard to case. The caller's "content-TYPE" beats the
    // default application/json. In a std::map, "Content-Type" sorts before "content-type" because
    // 'C' comes before 'c', so "two" is the later entry and the one kept.
    const Case cases[] = {
        {"json, no headers", std::nullopt, HTTPBody::json, true, "application/json", R"({"a":"x","n":5})"},
        {"json, caller's content type kept", std::map<std::string, std::string>{{"content-TYPE", "text/plain"}},
         HTTPBody::json, true, "text/plain", R"({"a":"x","n":5})"},
        {"form data, caller's content type kept", std::map<std::string, std::string>{{"Content-Type", "text/x"}},
         HTTPBody::formData, true, "text/x", "*"},
        {"no body kind: no body even with a record", std::nullopt, std::nullopt, true, "", ""},
        {"a later header of the same name replaces an earlier one",
         std::map<std::string, std::string>{{"Content-Type", "one"}, {"content-type", "two"}}, HTTPBody::json, true,
         "two", R"({"a":"x","n":5})"},
    };
    for (const Case& c : cases) {
        // Tags any failure inside this iteration with the case's name.
        SCOPED_TRACE(c.name);
        APIRequest route{"https://example.test/op", HTTPMethod::post, c.headers, c.kind};
        // A null record pointer means no body. Every case here passes the record, so the empty
        // body in the no-kind case comes only from the absent HTTPBody.
        auto built = RouterNetworkService::makeURLRequest(route, c.withBody ? &body : nullptr);
        ASSERT_TRUE(built.isSuccess());
        const auto& http = built.value().http;
        EXPECT_EQ(http.method, "POST");
        EXPECT_EQ(http.url, "https://example.test/op");
        EXPECT_EQ(http.timeoutInterval, 10.0);
        EXPECT_EQ(built.value().cachePolicy, 1);
        EXPECT_EQ(http.headers.get("Content-Type").value_or(""), c.contentType);
        // Every case ends with at most one header: the builder adds nothing besides Content-Type,
        // and two spellings of it collapse into one entry.
        EXPECT_LE(http.headers.size(), 1u);
        // A built multipart body carries a random boundary, so only each part's name and value
        // framing is searched for, not the whole text.
        if (c.body == "*") {
            std::string sent = text(http.body);
            EXPECT_NE(sent.find("name=\"a\"\r\n\r\nx\r\n"), std::string::npos) << sent;
            EXPECT_NE(sent.find("name=\"n\"\r\n\r\n5\r\n"), std::string::npos) << sent;
        } else {
            EXPECT_EQ(text(http.body), c.body);
        }
    }
}

// Checks the multipart layout byte for byte with a known boundary. Then it checks that a built
// request generates its boundary and uses the same one in the header and the body.
TEST_F(RequestBuildingTest, MultipartBodyBytesAndBoundary) {
    Value a{{"a", Value("x")}};
    // One field gives an opening delimiter, a Content-Disposition line, a blank line, the value
    // with CRLF, and a closing delimiter ending in "--".
    EXPECT_EQ(text(RouterNetworkService::createMultipartBody(a, "B")),
              "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--B--\r\n");
    // Without a record, only the closing delimiter remains.
    EXPECT_EQ(text(RouterNetworkService::createMultipartBody(std::nullopt, "B")), "--B--\r\n");

    // Built from a record: the boundary is "Boundary-" and a new upper-case UUID, named in the
    // content type and used in the body.
    ValueBody body(a);
    auto built = RouterNetworkService::makeURLRequest({"https://h/x", HTTPMethod::put, std::nullopt, HTTPBody::formData}, &body);
    ASSERT_TRUE(built.isSuccess());
    std::string contentType = built.value().http.headers.get("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=Boundary-";
    // rfind(prefix, 0) returns 0 only when the string starts with prefix; any other result means
    // the prefix is missing.
    ASSERT_EQ(contentType.rfind(prefix, 0), 0u) << contentType;
    std::string uuid = contentType.substr(prefix.size());
    // 36 characters is the canonical UUID text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(uuid.size(), 36u);
    // Lower-case hex digits would fail here, so the UUID must be upper case.
    EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    // Rebuilding the body with the boundary read back from the header must give identical bytes.
    // That shows the header and the body share one boundary.
    EXPECT_EQ(text(built.value().http.body),
              text(RouterNetworkService::createMultipartBody(a, "Boundary-" + uuid)));
    EXPECT_EQ(built.value().http.method, "PUT");
    // Form data without a record: only the closing line.
    auto empty = RouterNetworkService::makeURLRequest({"https://h/x", HTTPMethod::post, std::nullopt, HTTPBody::formData}, nullptr);
    ASSERT_TRUE(empty.isSuccess());
    EXPECT_EQ(text(empty.value().http.body).rfind("--Boundary-", 0), 0u);
    // Worked length: "--Boundary-" is 11, plus 36 UUID characters, plus "--\r\n" at 4, gives 51
    // bytes, which is the closing line alone.
    EXPECT_EQ(text(empty.value().http.body).size(), std::string("--Boundary-").size() + 36 + 4);
}

// makeURLRequest rejects each of these with a specific RequestError. The same route sent through
// the router service reports one transport failure, synchronously, and starts no task.
TEST_F(RequestBuildingTest, RequestsThatCannotBeBuiltFailAtOnceWithoutTraffic) {
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so both JSON and multipart encoding must
    // reject this value.
    ValueBody invalidText(Value{{"userName", Value(std::string("\xff\xfe"))}});
    struct Case {
        const char* name;
        const Encodable* body;
        HTTPBody kind;
        RequestError error;
    } cases[] = {
        {"json without a body record", nullptr, HTTPBody::json, RequestError::bodyParameters},
        {"json of text that is not UTF-8", &invalidText, HTTPBody::json, RequestError::encoding},
        {"form data of text that is not UTF-8", &invalidText, HTTPBody::formData, RequestError::encoding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address is never contacted in a passing run, because building fails before any
        // connection.
        APIRequest route{"https://127.0.0.1:1/unused", HTTPMethod::post, std::nullopt, c.kind};
        auto built = RouterNetworkService::makeURLRequest(route, c.body);
        ASSERT_TRUE(built.isFailure());
        EXPECT_EQ(built.error(), c.error);

        auto client = fetcher();
        std::vector<BaseAPIFetcher::DataResult> outcomes;
        // The completion appends to a local vector. The size check straight after request()
        // returns relies on the callback having already run on this thread.
        client->routerServer()->request(route, c.body, client, false,
                                        [&](const BaseAPIFetcher::DataResult& r) { outcomes.push_back(r); });
        // Delivered before request() returned, on this thread, and nothing was sent.
        ASSERT_EQ(outcomes.size(), 1u);
        ASSERT_TRUE(outcomes[0].isFailure());
        // Whatever the build error was, the fetcher reports the single transportFailure value.
        EXPECT_EQ(outcomes[0].error(), BaseAPIFetcher::transportFailure());
        // No task is kept and the shared client has nothing running, which shows the failure came
        // before any traffic.
        EXPECT_FALSE(client->routerServer()->task());
        EXPECT_EQ(platform::net::HTTPClient::shared().runningCount(), 0u);
    }
    // Raw values are exact strings. Lookup from text is case-sensitive: lower-case "body
    // parameters nil" and "post" both give no value.
    EXPECT_EQ(rawValue(RequestError::url), "Request URL nil");
    EXPECT_EQ(rawValue(RequestError::encoding), "Request Encoding Failed");
    EXPECT_EQ(rawValue(RequestError::bodyParameters), "Body Parameters nil");
    EXPECT_EQ(requestErrorFromRawValue("Body Parameters nil"), RequestError::bodyParameters);
    EXPECT_FALSE(requestErrorFromRawValue("body parameters nil"));
    EXPECT_EQ(httpMethodFromRawValue("PATCH"), HTTPMethod::patch);
    EXPECT_FALSE(httpMethodFromRawValue("post"));
}

// ---- pins -----------------------------------------------------------------------------------

// The external representation of the public key of a private-key file.
Bytes externalRepresentation(const std::string& keyFile, const std::string& type, const TempDir& dir) {
    // Every call writes the same public.der path in dir, so each call overwrites the previous
    // file.
    std::string der = dir.path() + "/public.der";
    // openssl writes the public half of the private key file as DER SubjectPublicKeyInfo.
    runCommand("openssl pkey -in '" + keyFile + "' -pubout -outform der -out '" + der + "'");
    std::ifstream in(der, std::ios::binary);
    // Reads the whole DER file into bytes.
    Bytes spki((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto key = platform::security::SecKeyCreateWithData(spki, type, platform::security::SecKey::Class::Public);
    // An empty result signals that the key could not be created; the caller asserts the result is
    // not empty.
    if (!key) return {};
    // pin is given this external representation, not the SPKI bytes read from the file.
    return platform::security::SecKeyCopyExternalRepresentation(key).value_or(Bytes{});
}

// Compares RouterNetworkService::pin of a key's external representation with the pin openssl
// computes from the same key file. Only RSA-2048 keys are expected to agree, which fits the fixed
// 24-byte header compared at the end.
TEST(PinTest, HeaderAndKeyDigestMatchesTheOpensslPinOnlyForRsa2048) {
    TempDir dir;
    struct Case {
        const char* algorithm;
        const char* type;
        bool matches;
    } cases[] = {
        {"-algorithm RSA -pkeyopt rsa_keygen_bits:2048", platform::security::kSecAttrKeyTypeRSA.c_str(), true},
        {"-algorithm RSA -pkeyopt rsa_keygen_bits:2048", platform::security::kSecAttrKeyTypeRSA.c_str(), true},
        {"-algorithm RSA -pkeyopt rsa_keygen_bits:3072", platform::security::kSecAttrKeyTypeRSA.c_str(), false},
        {"-algorithm EC -pkeyopt ec_paramgen_curve:P-256", platform::security::kSecAttrKeyTypeEC.c_str(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.algorithm));
        std::string key = dir.path() + "/key.pem";
        // genpkey writes a new key to the same key.pem on every iteration.
        ASSERT_EQ(runCommand(std::string("openssl genpkey ") + c.algorithm + " -out '" + key + "'"), 0);
        Bytes external = externalRepresentation(key, c.type, dir);
        ASSERT_FALSE(external.empty());
        std::string ours = RouterNetworkService::pin(external);
        std::string theirs = opensslPinOfKeyFile(key);
        // 44 base64 characters with a single '=' pad encode exactly 32 bytes: 11 groups of 4
        // characters, the last group holding 2 bytes.
        EXPECT_EQ(ours.size(), 44u);
        EXPECT_EQ(ours.back(), '=');
        // For the 3072-bit RSA key and the EC key, the two pins must differ.
        EXPECT_EQ(ours == theirs, c.matches) << ours << " vs " << theirs;
    }
    // The header is compared as an exact 24-byte sequence.
    EXPECT_EQ(RouterNetworkService::rsa2048Asn1Header(),
              (Bytes{0x30, 0x82, 0x01, 0x22, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01,
                     0x01, 0x05, 0x00, 0x03, 0x82, 0x01, 0x0F, 0x00}));
}

// ---- the pinned session against the stand-in account service --------------------------------

class PinnedSessionTest : public ServicesTest {
protected:
    // Logs in through the app; returns the outcome once it arrived.
    std::optional<Result<LoginAPIResponse, OrvellaAPIResponse>> logIn() {
        // Collects completions that may arrive on another thread.
        Collected<Result<LoginAPIResponse, OrvellaAPIResponse>> results;
        AuthenticateAPI::shared()->nimbrelAuthentication(
            LoginAPIBody("alice", "Alice#2024"),
            [&](const Result<LoginAPIResponse, OrvellaAPIResponse>& r) { results.add(r); });
        // Returns nullopt on timeout, so the caller's ASSERT_TRUE fails instead of reading an
        // empty collection. A second result is reported by the EXPECT below.
        if (!waitUntil([&] { return results.size() >= 1; })) return std::nullopt;
        EXPECT_EQ(results.size(), 1u);
        return results.values().front();
    }

    // A plain request without pins, to tell the standard evaluation's verdict apart.
    bool standardTrustAccepts() {
        // Sent straight through HTTPClient with no pins, so only the standard trust evaluation
        // decides whether the server is reached.
        platform::net::HTTPRequest request;
        request.method = "POST";
        request.url = account->baseURL() + "nimbrelGetProfile";
        request.body = bytes(R"({"tokenId":""})");
        // Asks the server to close the connection after replying.
        request.headers.set("Connection", "close");
        std::optional<platform::net::HTTPResponse> reply;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { reply = r; });
        // Runs the environment until a reply has been delivered.
        env.pump([&] { return reply.has_value(); });
        return reply && reply->hasReply();
    }
};

// An empty directory selects the default server setup, in which the root has to come from the
// trust anchors. "root-sent" uses its own PKI directory.
TEST_F(PinnedSessionTest, TheGoodChainIsAcceptedAndTheRootIsTakenFromTheAnchorsWhenNotSent) {
    for (const char* variation : {"good", "root-sent"}) {
        SCOPED_TRACE(variation);
        startAccountService(std::string(variation) == "good" ? "" : TestPkis::shared().directory(variation));
        auto result = logIn();
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isSuccess()) << result->error().description.value_or("");
        // "00" is the success code the login reply is expected to carry.
        EXPECT_EQ(result->value().errorCode, "00");
        EXPECT_EQ(account->recordedRequests().size(), 1u);
        // Stopping after each variation lets the next one start a fresh server.
        account->stop();
    }
}

TEST_F(PinnedSessionTest, AChainWhoseRootCarriesTheSecondPinIsAccepted) {
    // The CA file is set before the server starts, so the standard evaluation trusts this PKI's
    // root.
    Settings::shared().set("net.ca_file", Value(TestPkis::shared().directory("second-pin") + "/root-ca.pem"));
    startAccountService(TestPkis::shared().directory("second-pin"));
    auto result = logIn();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccess());
    EXPECT_EQ(account->recordedRequests().size(), 1u);

    // With only the first pin configured the same server is refused.
    Settings::shared().set("account.pins", Value(platform::foundation::Array{Value(TestPkis::shared().rootPin)}));
    account->clearRecordedRequests();
    // The second attempt uses a new AuthenticateAPI instance instead of the shared one.
    auto single = std::make_shared<AuthenticateAPI>();
    Collected<Result<LoginAPIResponse, OrvellaAPIResponse>> results;
    single->nimbrelAuthentication(LoginAPIBody("alice", "Alice#2024"), [&](const auto& r) { results.add(r); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results.values()[0].error(), BaseAPIFetcher::transportFailure());
    // The refusal happened before the request reached the server.
    EXPECT_TRUE(account->recordedRequests().empty());
}

// Each bad chain must fail the login with no request recorded by the server.
TEST_F(PinnedSessionTest, BadChainsAreRefusedBeforeAnyRequestReachesTheServer) {
    struct Case {
        const char* variation;
        bool standardTrustAccepts;  // the refusal is the pin rule's when the standard evaluation passes
    } cases[] = {
        {"two-certificates", true},  // leaf signed by the pinned root: only two certificates
        {"wrong-root-key", true},    // a trusted root whose key is not pinned
        {"ec-root", true},           // a trusted EC root
        {"wrong-host", false},       // pinned root, a leaf for another host
        {"expired-leaf", false},     // pinned root, a leaf whose validity ended
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variation);
        std::string directory = TestPkis::shared().directory(c.variation);
        Settings::shared().set("net.ca_file", Value(directory + "/root-ca.pem"));
        // Sets up the server for this case. Its outcome with the pinned client is compared below
        // with a plain unpinned request.
        startAccountService(directory);

        auto result = logIn();
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isFailure());
        EXPECT_EQ(result->error(), BaseAPIFetcher::transportFailure());
        EXPECT_TRUE(account->recordedRequests().empty()) << account->recordedRequests().size();

        // Where the unpinned request is accepted, the pinned refusal above came from the pin rule
        // and not from standard trust.
        EXPECT_EQ(standardTrustAccepts(), c.standardTrustAccepts);
        // The plain request is the only one that can reach the server, so the count is 1 exactly
        // when standard trust accepts.
        EXPECT_EQ(account->recordedRequests().size(), c.standardTrustAccepts ? 1u : 0u);
        account->stop();
    }
}

// With account.pins set to an empty Value, no pin can match, so even the default server is
// refused.
TEST_F(PinnedSessionTest, NoPinsConfiguredRefusesEveryServer) {
    Settings::shared().set("account.pins", Value());
    startAccountService();
    auto result = logIn();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), BaseAPIFetcher::transportFailure());
    EXPECT_TRUE(account->recordedRequests().empty());
}

// Two logins back to back on one client. task() read after each call gives that call's task, and
// the two differ.
TEST_F(PinnedSessionTest, EachRequestHasItsOwnSessionAndTheLatestTaskIsKept) {
    startAccountService();
    auto client = std::make_shared<AuthenticateAPI>();
    Collected<std::thread::id> threads;
    Collected<int> done;
    client->nimbrelAuthentication(LoginAPIBody("alice", "Alice#2024"), [&](const auto&) {
        threads.add(std::this_thread::get_id());
        done.add(1);
    });
    // Read as soon as the call returns, before either reply arrives.
    auto first = client->routerServer()->task();
    client->nimbrelAuthentication(LoginAPIBody("alice", "wrong"), [&](const auto&) {
        threads.add(std::this_thread::get_id());
        done.add(2);
    });
    auto second = client->routerServer()->task();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }));
    // Every completion must run off the test's own thread.
    for (auto id : threads.values()) EXPECT_TRUE(id != std::this_thread::get_id()) << "a completion ran on the main thread";
    EXPECT_EQ(account->recordedRequests().size(), 2u);
}

// Rewrites the base URL to plain http and expects the login to fail before any request is
// recorded.
TEST_F(PinnedSessionTest, PlainTextAddressesAreNeverSent) {
    startAccountService();
    std::string base = account->baseURL();
    Settings::shared().set("account.base_url", Value("http" + base.substr(5)));
    auto result = logIn();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), BaseAPIFetcher::transportFailure());
    EXPECT_TRUE(account->recordedRequests().empty());
}

TEST_F(PinnedSessionTest, TenSecondsWithoutAReplyIsATransportFailure) {
    startAccountService();
    // The server holds the login request without replying.
    account->script(acct::Operation::NimbrelAuthentication, acct::ScriptedReply::hold());
    Collected<Result<LoginAPIResponse, OrvellaAPIResponse>> results;
    AuthenticateAPI::shared()->nimbrelAuthentication(LoginAPIBody("alice", "Alice#2024"),
                                                     [&](const auto& r) { results.add(r); });
    // The clock moves only once the server holds exactly one request, so the timeout is measured
    // from a request already in flight.
    ASSERT_TRUE(env.pump([&] { return account->heldCount() == 1; }));
    // 9.9 s of fake time is just under the 10 s timeout asserted in the request-building test.
    env.advance(9.9);
    // Gives background work a chance to finish, so an early timeout would already show in the
    // count.
    platform::foundation::DispatchQueue::waitForBackgroundWork(5);
    EXPECT_EQ(results.size(), 0u);
    // 0.2 s more brings the total to 10.1 s, past the limit.
    env.advance(0.2);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results.values()[0].error(), BaseAPIFetcher::transportFailure());
    // Releases the held request so the server can shut down.
    account->releaseHolds();
}

}  // namespace
}  // namespace orvella::testing
