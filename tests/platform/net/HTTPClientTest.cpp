#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/ReplyReader.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "support/StandInLimits.h"
#include "support/TestEnvironment.h"
#include "CommonNameCertificate.h"
#include "LoopbackPeer.h"

using namespace platform::net;
using platform::foundation::Bytes;
using platform::foundation::DispatchQueue;
using services::pki::PkiFiles;
using services::pki::TestPki;
using services::remote_auth::Endpoint;
using services::remote_auth::RemoteAuthService;
using services::remote_auth::ScriptedReply;
using orvella::testing::certificateDer;
using orvella::testing::replaceServerCertificateWithCommonNameOnly;

namespace {

// Waits for something the server threads do; the bound only ends a wait for what never comes.
bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// A fresh environment with the stand-in service on 127.0.0.1 (any port) over a fresh PKI. The
// "about" operation serves as a plain endpoint: its replies are scripted per test.
class HTTPClientTest : public orvella::testing::FreshTest {
protected:
    void SetUp() override {
        auto files = TestPki::generate(pkiDir.path());
        ASSERT_TRUE(files);
        pki = *files;
        platform::foundation::Settings::shared().set("net.ca_file", pki.rootCertificate);
        service = startService(pki.directory);
        ASSERT_TRUE(service);
    }
    void TearDown() override {
        if (service) service->stop();
    }

    static std::unique_ptr<RemoteAuthService> startService(const std::string& pkiDirectory) {
        services::remote_auth::ServiceOptions options;
        options.pkiDirectory = pkiDirectory;
        orvella::testing::loosenTimeLimits(options.configuration);
        auto s = std::make_unique<RemoteAuthService>(options);
        if (!s->start()) return nullptr;
        return s;
    }

    std::string url(const std::string& path = "/v1/about") const { return service->baseURL() + path; }

    // Sends and pumps the main queue until the completion ran; counts completions.
    std::optional<HTTPResponse> send(HTTPRequest request, TLSOptions tls = {}) {
        std::optional<HTTPResponse> result;
        HTTPClient::shared().send(std::move(request), [&](const HTTPResponse& r) {
            EXPECT_TRUE(platform::foundation::isMainThread());
            EXPECT_FALSE(result.has_value()) << "completion ran twice";
            result = r;
        }, nullptr, std::move(tls));
        env.pump([&] { return result.has_value(); });
        return result;
    }

    static HTTPRequest get(const std::string& u) {
        HTTPRequest r;
        r.url = u;
        return r;
    }

    orvella::testing::TempDir pkiDir;
    PkiFiles pki;
    std::unique_ptr<RemoteAuthService> service;
};

TEST_F(HTTPClientTest, SendsExactlyTheRequestAndDeliversTheReplyOnTheMainQueue) {
    HTTPClient::shared().setDefaultHeaders(HTTPHeaders{{"User-Agent", "Orvella/1.0 (x; iOS 17; Scale/3.00)"},
                                                       {"Accept-Language", "vi;q=1"}});
    service->script(Endpoint::Certificate,
                    ScriptedReply::withStatus(201, R"({"ok":true})", "application/json; charset=utf-8"));
    HTTPRequest request;
    request.method = "POST";
    request.url = url("/v1/authorization/certificate");
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.headers.set("Accept-Language", "en-US");
    request.headers.set("authorization", "Bearer abc");
    std::string body = "a=1&b=%20";
    request.body = Bytes(body.begin(), body.end());

    auto response = send(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 201);
    EXPECT_EQ(response->bodyText(), R"({"ok":true})");
    EXPECT_EQ(response->mediaType, "application/json");
    EXPECT_EQ(response->charset.value_or(""), "utf-8");
    EXPECT_EQ(response->headers.get("CONTENT-type").value_or(""), "application/json; charset=utf-8");
    EXPECT_EQ(response->url, request.url);
    EXPECT_FALSE(response->error.has_value());

    auto sent = service->recordedRequests(Endpoint::Certificate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, body);
    EXPECT_EQ(sent[0].header("content-type").value_or(""), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent[0].header("Authorization").value_or(""), "Bearer abc");
    EXPECT_EQ(sent[0].header("Accept-Language").value_or(""), "en-US");  // the request's own wins
    EXPECT_EQ(sent[0].header("User-Agent").value_or(""), "Orvella/1.0 (x; iOS 17; Scale/3.00)");
    EXPECT_FALSE(sent[0].header("Accept").has_value());
    EXPECT_FALSE(sent[0].header("Expect").has_value());
}

TEST_F(HTTPClientTest, MethodsAndEmptyBodies) {
    for (const char* method : {"GET", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        service->clearRecordedRequests();
        const Endpoint endpoint = std::string(method) == "GET" ? Endpoint::PendingRequest
                                  : std::string(method) == "PUT" ? Endpoint::SignedResult
                                                                 : Endpoint::CancelRequest;
        service->script(endpoint, ScriptedReply::withStatus(200, ""));
        HTTPRequest r = get(url(std::string("/v1/authorization/request") + (endpoint == Endpoint::PendingRequest ? "" : "/7")));
        r.method = method;
        if (endpoint == Endpoint::SignedResult) r.body = Bytes{'{', '}'};
        auto response = send(r);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode, 200);
        EXPECT_TRUE(response->body.empty());
        auto sent = service->recordedRequests(endpoint);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, method);
        EXPECT_EQ(sent[0].body, endpoint == Endpoint::SignedResult ? "{}" : "");
        EXPECT_FALSE(sent[0].header("Content-Type").has_value());
    }
}

TEST_F(HTTPClientTest, RepliesThroughTheJSONReader) {
    struct Case {
        ScriptedReply script;
        bool accepted;
        long status;
        std::string description;
    };
    const std::vector<Case> cases{
        {ScriptedReply::withStatus(500, "<html>oops</html>", "text/html"), false, 500,
         "Request failed: internal server error (500)"},
        {ScriptedReply::withStatus(200, "<html></html>", "text/html"), false, 200,
         "Request failed: unacceptable content-type: text/html"},
        {ScriptedReply::withStatus(404, ""), false, 404, "Request failed: not found (404)"},
        {ScriptedReply::withStatus(200, " "), true, 200, ""},
        {ScriptedReply::unauthorized(), false, 401, "Request failed: unauthorized (401)"},
    };
    for (const auto& c : cases) {
        service->script(Endpoint::About, c.script);
        auto response = send(get(url()));
        ASSERT_TRUE(response);
        ReplyOutcome out = ReplyReader::json(*response);
        EXPECT_EQ(out.accepted, c.accepted) << c.description;
        EXPECT_EQ(out.statusCode(), c.status);
        EXPECT_EQ(out.errorDescription, c.description);
    }
}

TEST_F(HTTPClientTest, RefusesAServerOutsideTheTrustedCAs) {
    orvella::testing::TempDir otherDir;
    auto other = TestPki::generate(otherDir.path());
    ASSERT_TRUE(other);
    TLSOptions tls;
    tls.caFile = other->rootCertificate;
    auto response = send(get(url()), tls);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 0);
    ASSERT_TRUE(response->error);
    EXPECT_EQ(response->error->code, NetError::Code::ServerCertificateUntrusted);
    EXPECT_TRUE(response->body.empty());
    EXPECT_TRUE(service->recordedRequests().empty());

    // The setting is what a request without its own CA file trusts.
    platform::foundation::Settings::shared().set("net.ca_file", other->rootCertificate);
    response = send(get(url()));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 0);
}

TEST_F(HTTPClientTest, RefusesAServerCertificateForAnotherHostName) {
    orvella::testing::TempDir otherDir;
    services::pki::PkiOptions options;
    options.dnsNames = {"wrong.example"};
    options.ipAddresses = {};
    auto other = TestPki::generate(otherDir.path(), options);
    ASSERT_TRUE(other);
    auto wrong = startService(other->directory);
    ASSERT_TRUE(wrong);
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        TLSOptions tls;
        tls.caFile = other->rootCertificate;
        tls.trustEvaluator = [](const ServerTrust&) { return true; };  // cannot override the host check
        std::string u = "https://" + host + ":" + std::to_string(wrong->port()) + "/klnx/service/plq/v1/about";
        auto response = send(get(u), tls);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode, 0) << host;
        ASSERT_TRUE(response->error);
        EXPECT_EQ(response->error->code, NetError::Code::ServerCertificateUntrusted);
    }
    EXPECT_TRUE(wrong->recordedRequests().empty());
    wrong->stop();

    // The right certificate works by name too.
    service->script(Endpoint::About, ScriptedReply::withStatus(200, "{}"));
    auto ok = send(get("https://localhost:" + std::to_string(service->port()) + "/klnx/service/plq/v1/about"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->statusCode, 200);
}

// A server certificate without subject alternative names is valid for no host name, even when
// its common name is the host: names are checked only against the alternative names.
TEST_F(HTTPClientTest, RefusesACertificateThatNamesTheHostOnlyInItsCommonName) {
    orvella::testing::TempDir otherDir;
    auto other = TestPki::generate(otherDir.path());
    ASSERT_TRUE(other);
    ASSERT_TRUE(replaceServerCertificateWithCommonNameOnly(*other, "localhost"));
    auto byCommonName = startService(other->directory);
    ASSERT_TRUE(byCommonName);
    byCommonName->script(Endpoint::About, ScriptedReply::withStatus(200, "{}", "application/json", 0));
    for (const bool evaluator : {false, true}) {
        SCOPED_TRACE(evaluator ? "with a trust evaluator" : "without a trust evaluator");
        TLSOptions tls;
        tls.caFile = other->rootCertificate;
        if (evaluator) tls.trustEvaluator = [](const ServerTrust&) { return true; };
        auto response =
            send(get("https://localhost:" + std::to_string(byCommonName->port()) + "/klnx/service/plq/v1/about"), tls);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode, 0);
        ASSERT_TRUE(response->error);
        EXPECT_EQ(response->error->code, NetError::Code::ServerCertificateUntrusted);
    }
    EXPECT_TRUE(byCommonName->recordedRequests().empty());
    byCommonName->stop();
}

TEST_F(HTTPClientTest, TrustEvaluatorSeesTheValidatedChainInsideTheHandshakeAndCanRefuse) {
    service->script(Endpoint::About, ScriptedReply::withStatus(200, "{}", "application/json", 0));
    std::vector<ServerTrust> seen;
    std::mutex seenMutex;
    bool onMainThread = true;
    auto evaluator = [&](bool accept) {
        return [&, accept](const ServerTrust& trust) {
            std::lock_guard lock(seenMutex);
            seen.push_back(trust);
            onMainThread = platform::foundation::isMainThread();
            return accept;
        };
    };
    TLSOptions tls;
    tls.trustEvaluator = evaluator(true);
    auto accepted = send(get(url()), tls);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->statusCode, 200);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(seen[0].host, "127.0.0.1");
    ASSERT_EQ(seen[0].certificateChain.size(), 3u);
    EXPECT_EQ(seen[0].certificateChain[0], certificateDer(pki.serverCertificate));
    EXPECT_EQ(seen[0].certificateChain[1], certificateDer(pki.intermediateCertificate));
    EXPECT_EQ(seen[0].certificateChain[2], certificateDer(pki.rootCertificate));

    // Each request with an evaluator has its own handshake: a refusing evaluator is asked again.
    tls.trustEvaluator = evaluator(false);
    auto refused = send(get(url()), tls);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->statusCode, 0);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code, NetError::Code::ServerCertificateUntrusted);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(service->recordedRequests(Endpoint::About).size(), 1u);  // the refused one never arrived
}

// Requests to one server go over one kept-alive connection (the service counts the connections
// it accepted), and only while the CA setting they were checked under holds: a request under
// another CA file gets a handshake of its own and is refused by it.
TEST_F(HTTPClientTest, ASecondRequestReusesTheConnectionUnlessTheCaSettingChanged) {
    service->script(Endpoint::About, ScriptedReply::withStatus(200, "{}", "application/json", 0));
    const auto before = service->connectionStats().accepted;
    for (int i = 0; i < 2; ++i) {
        auto r = send(get(url()));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statusCode, 200) << i;
    }
    EXPECT_EQ(service->connectionStats().accepted, before + 1);

    orvella::testing::TempDir otherDir;
    auto other = TestPki::generate(otherDir.path());
    ASSERT_TRUE(other);
    platform::foundation::Settings::shared().set("net.ca_file", other->rootCertificate);
    auto refused = send(get(url()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->statusCode, 0);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code, NetError::Code::ServerCertificateUntrusted);
    EXPECT_EQ(service->recordedRequests(Endpoint::About).size(), 2u);

    // A request's own CA file counts the same way as the setting.
    TLSOptions tls;
    tls.caFile = other->rootCertificate;
    platform::foundation::Settings::shared().set("net.ca_file", pki.rootCertificate);
    refused = send(get(url()), tls);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->statusCode, 0);

    auto back = send(get(url()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->statusCode, 200);
    EXPECT_EQ(service->recordedRequests(Endpoint::About).size(), 3u);
}

// Sixteen requests at once each get their own answer; the connections they opened are kept, so
// a second round of sixteen opens none beyond what one round may need.
TEST_F(HTTPClientTest, ConcurrentRequestsKeepTheirConnectionsForTheNextRound) {
    service->script(Endpoint::About, ScriptedReply::withStatus(200, "{}", "application/json", 0));
    const auto before = service->connectionStats().accepted;
    constexpr int kRequests = 16;
    for (int round = 0; round < 2; ++round) {
        std::vector<long> statuses;
        for (int i = 0; i < kRequests; ++i)
            HTTPClient::shared().send(get(url()), [&](const HTTPResponse& r) { statuses.push_back(r.statusCode); });
        ASSERT_TRUE(env.pump([&] { return statuses.size() == kRequests; }));
        EXPECT_EQ(statuses, std::vector<long>(kRequests, 200)) << round;
    }
    EXPECT_LE(service->connectionStats().accepted, before + kRequests);
}

TEST_F(HTTPClientTest, ConnectionFailuresGiveStatusZero) {
    service->script(Endpoint::About, ScriptedReply::drop());
    auto dropped = send(get(url()));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->statusCode, 0);
    ASSERT_TRUE(dropped->error);
    EXPECT_EQ(dropped->error->code, NetError::Code::ConnectionLost);
    EXPECT_EQ(dropped->error->description, "The network connection was lost.");
    EXPECT_EQ(ReplyReader::json(*dropped).errorDescription, "The network connection was lost.");

    int port = service->port();
    service->stop();
    auto refused = send(get("https://127.0.0.1:" + std::to_string(port) + "/x"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->statusCode, 0);
    EXPECT_EQ(refused->error->code, NetError::Code::CannotConnect);

    for (const std::string bad : {"ftp://127.0.0.1/x", "not a url"}) {
        auto r = send(get(bad));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statusCode, 0);
        EXPECT_EQ(r->error->code, NetError::Code::UnsupportedURL) << bad;
    }
}

// Each way a server can be out of reach is named for what it is: only a failed handshake or a
// refused certificate is a secure-connection error.
TEST_F(HTTPClientTest, AnUnreachableServerIsNamedForWhatHappened) {
    orvella::testing::RefusingPort refusing;
    orvella::testing::LoopbackPeer closing({true, "", 0});
    orvella::testing::LoopbackPeer plainHttp({false, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"});
    orvella::testing::TempDir expiredDir;
    services::pki::PkiOptions expiredOptions;
    expiredOptions.serverExpired = true;
    auto expiredPki = TestPki::generate(expiredDir.path(), expiredOptions);
    ASSERT_TRUE(expiredPki);
    auto expired = startService(expiredPki->directory);
    ASSERT_TRUE(expired);
    orvella::testing::TempDir otherDir;
    auto otherPki = TestPki::generate(otherDir.path());
    ASSERT_TRUE(otherPki);

    auto at = [](int port) { return "https://127.0.0.1:" + std::to_string(port) + "/x"; };
    struct Case {
        const char* what;
        std::string url;
        std::optional<std::string> caFile;
        int number;
        std::string text;
    };
    const Case cases[] = {
        {"nothing listens", at(refusing.port()), std::nullopt, -1004, "Could not connect to the server."},
        {"accepts and closes at once", at(closing.port()), std::nullopt, -1005, "The network connection was lost."},
        {"speaks plain HTTP", at(plainHttp.port()), std::nullopt, -1200,
         "An SSL error has occurred and a secure connection to the server cannot be made."},
        {"expired certificate", at(expired->port()), expiredPki->rootCertificate, -1201,
         NetError::descriptionFor(NetError::Code::ServerCertificateHasBadDate)},
        {"certificate of another CA", url(), otherPki->rootCertificate, -1202,
         NetError::descriptionFor(NetError::Code::ServerCertificateUntrusted)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLSOptions tls;
        tls.caFile = c.caFile;
        auto response = send(get(c.url), tls);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode, 0);
        ASSERT_TRUE(response->error);
        EXPECT_EQ(response->error->number(), c.number);
        EXPECT_EQ(response->error->description, c.text);
        EXPECT_EQ(ReplyReader::json(*response).errorDescription, c.text);
    }
    EXPECT_GE(closing.connections(), 1);
    EXPECT_GE(plainHttp.connections(), 1);
    expired->stop();
}

namespace {

// The process's resident memory in bytes: now, or its peak since resetPeakMemory().
std::size_t memoryFigure(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
    return 0;
}
bool resetPeakMemory() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

// A reply that does not end, or announces 100 MB, ends the request at the limit (16 MiB by
// default) with a clear error; the process's memory grows by less than twice the limit on the way.
// A kept connection that the server closed or reset while it lay idle, or reset as the next
// request reached it with nothing of a reply, is not the end of that request: it goes out again,
// once, on a new connection, whatever its method.
TEST_F(HTTPClientTest, AKeptConnectionTheServerDroppedIsReplacedForTheNextRequest) {
    using Drop = orvella::testing::DroppingKeptPeer::Drop;
    for (const auto& [drop, name] : {std::pair{Drop::CloseIdle, "closed while idle"}, std::pair{Drop::ResetIdle, "reset while idle"},
                                     std::pair{Drop::ResetOnNextRequest, "reset as the next request came"}}) {
        for (const char* method : {"GET", "POST", "PUT"}) {
            SCOPED_TRACE(std::string(name) + ", " + method);
            orvella::testing::DroppingKeptPeer peer(drop);
            const std::string u = "http://127.0.0.1:" + std::to_string(peer.port()) + "/kept";
            auto request = [&] {
                HTTPRequest r = get(u);
                r.method = method;
                if (r.method != "GET") r.body = Bytes{'{', '}'};
                return r;
            };
            auto first = send(request());
            ASSERT_TRUE(first);
            EXPECT_EQ(first->statusCode, 200);
            if (drop != Drop::ResetOnNextRequest) {
                ASSERT_TRUE(waitUntil([&] { return peer.dropped() == 1; }));
            }
            auto second = send(request());
            ASSERT_TRUE(second);
            EXPECT_EQ(second->statusCode, 200) << (second->error ? second->error->description : std::string());
            EXPECT_EQ(second->bodyText(), "2");
            EXPECT_EQ(peer.connections(), 2);
        }
    }
}

TEST_F(HTTPClientTest, AReplyOverTheLimitEndsTheRequestAndMemoryStaysBounded) {
    constexpr std::uint64_t k100MB = 100ull << 20;
    struct Case {
        const char* what;
        std::string head;
    };
    const Case cases[] = {
        {"no length, a body that goes on", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"},
        {"a length of 100 MB", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(k100MB) + "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        orvella::testing::LoopbackPeer endless({false, c.head, k100MB});
        const std::size_t before = memoryFigure("VmRSS:");
        ASSERT_TRUE(resetPeakMemory());
        auto response = send(get("http://127.0.0.1:" + std::to_string(endless.port()) + "/big"));
        const std::size_t peak = memoryFigure("VmHWM:");
        // A sanitizer keeps freed memory aside, or shadows it; the figure means nothing there.
        if (!kSanitized) {
            EXPECT_LT(peak - std::min(peak, before), std::size_t{32} << 20);
        }
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode, 0);
        EXPECT_TRUE(response->body.empty());
        ASSERT_TRUE(response->error);
        EXPECT_EQ(response->error->code, NetError::Code::DataLengthExceedsMaximum);
        EXPECT_EQ(response->error->number(), -1103);
        EXPECT_EQ(response->error->description, "The server's reply is larger than the largest reply accepted.");
    }
}

// The limit is a setting, and a request may set its own; a reply of exactly the limit passes.
TEST_F(HTTPClientTest, TheReplyLimitIsASettingAndARequestMayNameItsOwn) {
    platform::foundation::Settings::shared().set("net.max_reply_bytes", 1000);
    struct Case {
        std::size_t bodySize;
        std::optional<std::size_t> requestLimit;
        bool accepted;
    };
    const Case cases[] = {{1000, std::nullopt, true}, {1001, std::nullopt, false}, {1001, 1001, true}, {600, 500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bodySize) + " bytes, request limit " +
                     (c.requestLimit ? std::to_string(*c.requestLimit) : std::string("none")));
        service->script(Endpoint::About, ScriptedReply::withStatus(200, std::string(c.bodySize, 'a'), "text/plain"));
        HTTPRequest r = get(url());
        r.maxReplyBytes = c.requestLimit;
        auto response = send(r);
        ASSERT_TRUE(response);
        if (c.accepted) {
            EXPECT_EQ(response->statusCode, 200);
            EXPECT_EQ(response->body.size(), c.bodySize);
        } else {
            EXPECT_EQ(response->statusCode, 0);
            ASSERT_TRUE(response->error);
            EXPECT_EQ(response->error->code, NetError::Code::DataLengthExceedsMaximum);
        }
    }
}

TEST_F(HTTPClientTest, HeaderFieldsWithLineBreaksAreNeverSent) {
    HTTPRequest r = get(url());
    r.headers.set("authorization", "Bearer x\r\nX-Injected: 1");
    auto response = send(r);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 0);
    ASSERT_TRUE(response->error);
    EXPECT_EQ(response->error->code, NetError::Code::Unknown);
    EXPECT_TRUE(service->recordedRequests().empty());
}

TEST_F(HTTPClientTest, TimeOutRunsOnTheInjectableClock) {
    service->script(Endpoint::About, ScriptedReply::hold());
    HTTPRequest r = get(url());
    r.timeoutInterval = 120;
    std::optional<HTTPResponse> result;
    HTTPClient::shared().send(r, [&](const HTTPResponse& response) { result = response; });
    ASSERT_TRUE(waitUntil([&] { return service->heldCount() == 1; }));
    env.advance(119);
    env.drain();
    EXPECT_FALSE(result.has_value());
    env.advance(2);
    ASSERT_TRUE(env.pump([&] { return result.has_value(); }));
    EXPECT_EQ(result->statusCode, 0);
    EXPECT_EQ(result->error->code, NetError::Code::TimedOut);
    EXPECT_EQ(result->error->description, "The request timed out.");
    service->releaseHolds();
    // The held request is answered after the release, to a client that no longer waits.
    env.drain();
    EXPECT_EQ(HTTPClient::shared().runningCount(), 0u);
}

// A request sent from another thread whose reply goes to the main queue goes out on the
// connection the main thread keeps (no second connection for it), and its completion runs on
// the main thread.
TEST_F(HTTPClientTest, ARequestFromAnotherThreadForTheMainQueueUsesTheMainThreadsConnection) {
    service->script(Endpoint::About, ScriptedReply::withStatus(200, "{}", "application/json", 0));
    const auto before = service->connectionStats().accepted;
    ASSERT_TRUE(send(get(url())));
    std::optional<HTTPResponse> result;
    bool onMain = false;
    std::thread([&] {
        HTTPClient::shared().send(get(url()), [&](const HTTPResponse& r) {
            onMain = platform::foundation::isMainThread();
            result = r;
        });
    }).join();
    ASSERT_TRUE(env.pump([&] { return result.has_value(); }));
    EXPECT_EQ(result->statusCode, 200);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(service->connectionStats().accepted, before + 1);
}

// Of the requests an item of the main queue starts, the first two go out at once and the third
// as soon as that item has run: the item queued behind it finds all three at the server, sent on
// the main thread's kept connections (not taken over by the network thread, which would open
// connections of its own).
TEST_F(HTTPClientTest, ARequestGoesOutBeforeTheItemsQueuedBehindTheOneThatStartedIt) {
    service->script(Endpoint::About, ScriptedReply::withStatus(200, "{}", "application/json", 0));
    auto& loop = platform::foundation::RunLoop::main();
    auto startThree = [&](std::vector<std::optional<HTTPResponse>>& results) {
        for (auto& result : results) HTTPClient::shared().send(get(url()), [&result](const HTTPResponse& r) { result = r; });
    };
    auto allThere = [](const std::vector<std::optional<HTTPResponse>>& results) {
        return std::all_of(results.begin(), results.end(), [](const auto& r) { return r.has_value(); });
    };
    std::vector<std::optional<HTTPResponse>> warmUp(3);
    loop.post([&] { startThree(warmUp); });
    ASSERT_TRUE(env.pump([&] { return allThere(warmUp); }));  // three connections, kept by the main thread
    const auto before = service->connectionStats().accepted;
    service->clearRecordedRequests();
    std::vector<std::optional<HTTPResponse>> results(3);
    bool atTheServer = false;
    loop.post([&] {
        startThree(results);
        EXPECT_TRUE(waitUntil([&] { return service->recordedRequests(Endpoint::About).size() == 2; }))
            << "the first two go out at once";
    });
    loop.post([&] {
        atTheServer = waitUntil([&] { return service->recordedRequests(Endpoint::About).size() == 3; });
        EXPECT_FALSE(allThere(results));
    });
    ASSERT_TRUE(env.pump([&] { return allThere(results); }));
    EXPECT_TRUE(atTheServer);
    for (const auto& r : results) EXPECT_EQ(r->statusCode, 200);
    EXPECT_EQ(service->connectionStats().accepted, before);
}

// However large, a batch started on the main thread goes out on the connections the main thread
// keeps (none of it is handed to the network thread, whose connections would then lie idle when
// the next batch comes from another thread).
TEST_F(HTTPClientTest, ALargerBatchStaysOnTheMainThreadsConnections) {
    // Every request of a round is held at the server until all of them are there, so that none
    // goes out on a connection another request of the same round has just freed. Released, each
    // is answered as the service answers it (401: the request carries no token).
    service->script(Endpoint::About, ScriptedReply::hold(0));
    constexpr std::size_t kBatch = 16;
    auto round = [&](bool fromMain) {
        std::size_t done = 0, answered = 0;
        auto sendAll = [&] {
            for (std::size_t i = 0; i < kBatch; ++i)
                HTTPClient::shared().send(get(url()), [&](const HTTPResponse& r) {
                    ++done;
                    if (r.statusCode == 401) ++answered;
                });
        };
        // From another thread, while the main loop runs (as it does in the app), so that no
        // request is left alone long enough for the network thread to take it over.
        std::thread sender;
        if (fromMain) sendAll();
        else sender = std::thread(sendAll);
        const bool held = env.pump([&] { return service->heldCount() == kBatch; });
        if (sender.joinable()) sender.join();
        if (!held) return false;
        service->releaseHolds();
        return env.pump([&] { return done == kBatch; }) && answered == kBatch;
    };
    ASSERT_TRUE(round(true));
    const auto before = service->connectionStats().accepted;
    // Sixteen from another thread for the main queue join the main thread's batch: the sixteen
    // connections the first round left with the main thread carry them all.
    ASSERT_TRUE(round(false));
    EXPECT_EQ(service->connectionStats().accepted, before);
}

// Requests started on another thread with their completions on the main queue, while the main
// loop now runs items (busy as the requests come) and now waits, on its condition variable or
// in libcurl: every completion arrives, once.
TEST_F(HTTPClientTest, EveryCompletionArrivesWhileTheMainLoopAlternatesBetweenBusyAndIdle) {
    service->script(Endpoint::About, ScriptedReply::withStatus(200, "{}", "application/json", 0));
    auto& loop = platform::foundation::RunLoop::main();
    constexpr int kRequests = 300;
    // At most this many under way at once: a handful of kept connections carry them all, as in
    // the app, instead of hundreds of handshakes at once on a slow (sanitizer) build.
    constexpr int kWindow = 16;
    std::atomic<int> started{0}, completed{0};
    std::vector<int> completions(kRequests, 0);
    int failed = 0;
    std::string firstFailure;
    auto windowFull = [&] { return started.load() - completed.load() >= kWindow; };
    // Busy: an item that runs until the sender has started three more requests (or all, or as
    // many as the window lets it).
    auto busy = [&] {
        const int target = std::min(kRequests, started.load() + 3);
        while (started.load() < target && !windowFull()) std::this_thread::yield();
    };
    // A lost completion would keep the window full: the sender then stops waiting at this
    // deadline, and the pump below fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::thread sender([&] {
        for (int i = 0; i < kRequests; ++i) {
            while (windowFull() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            HTTPClient::shared().send(get(url()), [&, i](const HTTPResponse& r) {
                ++completions[static_cast<std::size_t>(i)];
                if (r.statusCode != 200 && failed++ == 0)
                    firstFailure = std::to_string(r.statusCode) + " " + (r.error ? r.error->description : "");
                // Every third completion keeps the loop busy for a while; the others let it wait.
                if (i % 3 == 0) loop.post(busy);
                completed.fetch_add(1);
            });
            started.fetch_add(1);
            // Bursts of five, with the main loop left to go idle in between now and then.
            if (i % 5 == 4) std::this_thread::yield();
        }
    });
    loop.post(busy);
    const bool all = env.pump([&] { return completed.load() == kRequests; }, 60);
    sender.join();
    env.drain();
    EXPECT_TRUE(all) << completed.load() << " of " << kRequests;
    EXPECT_EQ(failed, 0) << firstFailure;
    EXPECT_EQ(std::count(completions.begin(), completions.end(), 1), kRequests);
    EXPECT_TRUE(env.pump([] { return HTTPClient::shared().runningCount() == 0; }));
}

TEST_F(HTTPClientTest, CancelAndOtherQueues) {
    service->script(Endpoint::About, ScriptedReply::hold());
    std::optional<HTTPResponse> cancelled;
    auto id = HTTPClient::shared().send(get(url()), [&](const HTTPResponse& r) { cancelled = r; });
    ASSERT_TRUE(waitUntil([&] { return service->heldCount() == 1; }));
    HTTPClient::shared().cancel(id);
    ASSERT_TRUE(env.pump([&] { return cancelled.has_value(); }));
    EXPECT_EQ(cancelled->statusCode, 0);
    EXPECT_EQ(cancelled->error->code, NetError::Code::Cancelled);
    service->releaseHolds();

    service->script(Endpoint::About, ScriptedReply::withStatus(202, "{}"));
    std::promise<std::pair<long, bool>> delivered;
    HTTPClient::shared().send(get(url()), [&](const HTTPResponse& r) {
        delivered.set_value({r.statusCode, platform::foundation::isMainThread()});
    }, &DispatchQueue::global());
    auto future = delivered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto [status, main] = future.get();
    EXPECT_EQ(status, 202);
    EXPECT_FALSE(main);
}

// The third request of a batch started on the main thread is sent once the main thread is done
// with the item that started it (the first two go out at once); held up elsewhere instead, the
// main thread loses nothing: the request reaches the server all the same, and its completion
// waits for the main queue. (The same for one sent from another thread.)
TEST_F(HTTPClientTest, ARequestReachesTheServerWhileTheMainThreadIsHeldElsewhere) {
    service->script(Endpoint::About, ScriptedReply::withStatus(200, "{}", "application/json", 0));
    for (bool fromMain : {true, false}) {
        service->clearRecordedRequests();
        std::optional<HTTPResponse> result;
        int before = 0;
        auto sendIt = [&] { HTTPClient::shared().send(get(url()), [&](const HTTPResponse& r) { result = r; }); };
        if (fromMain) {
            for (; before < 2; ++before) HTTPClient::shared().send(get(url()), [](const HTTPResponse&) {});
            sendIt();
        } else {
            std::thread(sendIt).join();
        }
        ASSERT_TRUE(waitUntil([&] { return service->recordedRequests(Endpoint::About).size() == std::size_t(before) + 1; }))
            << fromMain;
        EXPECT_FALSE(result.has_value());
        ASSERT_TRUE(env.pump([&] { return result.has_value(); }));
        EXPECT_EQ(result->statusCode, 200);
    }
}

// Cancels reach a request wherever it is: just started (sent at once on the main thread; not
// yet sent from another thread), driven by the main thread (cancelled from another thread), one
// of a batch, or held by the main thread behind the first two of its batch.
TEST_F(HTTPClientTest, CancelsReachRequestsNotYetSentAndThoseUnderWay) {
    service->script(Endpoint::About, ScriptedReply::hold(20));
    for (bool fromMain : {true, false}) {
        std::optional<HTTPResponse> unsent;
        auto sendAndCancel = [&] {
            HTTPClient::shared().cancel(HTTPClient::shared().send(get(url()), [&](const HTTPResponse& r) { unsent = r; }));
        };
        if (fromMain) sendAndCancel();
        else std::thread(sendAndCancel).join();
        ASSERT_TRUE(env.pump([&] { return unsent.has_value(); })) << fromMain;
        ASSERT_TRUE(unsent->error);
        EXPECT_EQ(unsent->error->code, NetError::Code::Cancelled);
        EXPECT_EQ(service->heldCount(), 0u);
    }

    std::optional<HTTPResponse> driven;
    auto id = HTTPClient::shared().send(get(url()), [&](const HTTPResponse& r) { driven = r; });
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    std::thread([id] { HTTPClient::shared().cancel(id); }).join();
    ASSERT_TRUE(env.pump([&] { return driven.has_value(); }));
    ASSERT_TRUE(driven->error);
    EXPECT_EQ(driven->error->code, NetError::Code::Cancelled);

    constexpr std::size_t kBatch = 8;
    std::vector<HTTPClient::TaskId> ids;
    std::vector<NetError::Code> codes;
    for (std::size_t i = 0; i < kBatch; ++i)
        ids.push_back(HTTPClient::shared().send(get(url()), [&](const HTTPResponse& r) {
            codes.push_back(r.error ? r.error->code : NetError::Code::Unknown);
        }));
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1 + kBatch; }));
    for (auto each : ids) HTTPClient::shared().cancel(each);
    ASSERT_TRUE(env.pump([&] { return codes.size() == kBatch; }));
    EXPECT_EQ(codes, std::vector<NetError::Code>(kBatch, NetError::Code::Cancelled));

    // The third of a batch waits for the item that started it; cancelled before, it never goes.
    const std::size_t heldBefore = service->heldCount();
    std::vector<std::optional<HTTPResponse>> three(3);
    std::vector<HTTPClient::TaskId> threeIds;
    for (auto& result : three)
        threeIds.push_back(HTTPClient::shared().send(get(url()), [&result](const HTTPResponse& r) { result = r; }));
    HTTPClient::shared().cancel(threeIds[2]);
    ASSERT_TRUE(env.pump([&] { return three[2].has_value() && service->heldCount() == heldBefore + 2; }));
    ASSERT_TRUE(three[2]->error);
    EXPECT_EQ(three[2]->error->code, NetError::Code::Cancelled);
    EXPECT_EQ(service->heldCount(), heldBefore + 2);
    for (std::size_t i = 0; i < 2; ++i) HTTPClient::shared().cancel(threeIds[i]);
    ASSERT_TRUE(env.pump([&] { return three[0].has_value() && three[1].has_value(); }));
    service->releaseHolds();
    EXPECT_TRUE(env.pump([] { return HTTPClient::shared().runningCount() == 0; }));
}

// Requests under way when the client is shut down end without a completion, wherever they
// were: waiting to be sent, driven by the main thread, or on the network thread.
TEST_F(HTTPClientTest, RequestsUnderWayAtAShutDownEndWithoutACompletion) {
    service->script(Endpoint::About, ScriptedReply::hold(20));
    int completions = 0;
    auto count = [&](const HTTPResponse&) { ++completions; };
    HTTPClient::shared().send(get(url()), count);
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    for (int i = 0; i < 6; ++i) HTTPClient::shared().send(get(url()), count);
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 7; }));
    HTTPClient::shared().send(get(url()), count);
    HTTPClient::shared().shutDown();
    EXPECT_EQ(HTTPClient::shared().runningCount(), 0u);
    env.drain();
    EXPECT_EQ(completions, 0);
    service->releaseHolds();
}

}  // namespace
