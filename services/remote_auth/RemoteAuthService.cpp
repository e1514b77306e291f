#include "services/remote_auth/RemoteAuthService.h"

#include <algorithm>
#include <cctype>

#include "services/common/HttpsServer.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/DeviceCertificateAuthority.h"
#include "services/remote_auth/Outbox.h"
#include "services/remote_auth/PushChannel.h"
#include "services/remote_auth/QrPicture.h"
#include "services/remote_auth/RemoteAuthRoutes.h"
#include "services/remote_auth/RequestLog.h"
#include "services/remote_auth/ScriptBook.h"
#include "services/remote_auth/ServiceState.h"

namespace services::remote_auth {

using common::HttpsServer;
using common::ServerLimits;
using platform::foundation::Value;

// ---------------------------------------------------------------------------------------------
// Records

ScriptedReply ScriptedReply::withStatus(int status, std::string body, std::string contentType, int times) {
    ScriptedReply r;
    r.kind = Kind::Status;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    r.times = times;
    return r;
}
ScriptedReply ScriptedReply::drop(int times) { ScriptedReply r; r.kind = Kind::Drop; r.times = times; return r; }
ScriptedReply ScriptedReply::hold(int times) { ScriptedReply r; r.kind = Kind::Hold; r.times = times; return r; }
ScriptedReply ScriptedReply::unauthorized(int times) { ScriptedReply r; r.kind = Kind::Unauthorized; r.times = times; return r; }
ScriptedReply ScriptedReply::delay(double seconds, int times) {
    ScriptedReply r;
    r.kind = Kind::Delay;
    r.delaySeconds = seconds;
    r.times = times;
    return r;
}
ScriptedReply ScriptedReply::handled(int status, std::string body, int times) {
    ScriptedReply r;
    r.kind = Kind::Handled;
    r.status = status;
    r.body = std::move(body);
    r.times = times;
    return r;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return v;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The service: state, routes and server put together

namespace {

std::size_t recordLimit(const Value& configuration, std::vector<std::string>& problems) {
    const Value& v = configuration.get("recorded_requests");
    if (v.isAbsent()) return 256;
    if (v.isNumber() && v.integerValue() >= 1) return static_cast<std::size_t>(v.integerValue());
    problems.push_back("\"recorded_requests\" is not a whole number of at least 1");
    return 256;
}

std::string sentMessagesFile(const std::string& dataDirectory) {
    return dataDirectory.empty() ? std::string() : dataDirectory + "/sent-messages.log";
}

}  // namespace

struct RemoteAuthService::Impl {
    ServiceOptions options;
    std::vector<std::string> problems;
    ServiceState state;
    ServerLimits limits;
    ScriptBook scripts;
    RequestLog log;
    Outbox outbox;
    PushChannel pushes;
    DeviceCertificateAuthority ca;
    RemoteAuthRoutes routes;
    HttpsServer server;

    explicit Impl(ServiceOptions o)
        : options(std::move(o)),
          problems(),
          state(options.configuration),
          limits(ServerLimits::fromConfiguration(options.configuration, &problems)),
          log(recordLimit(options.configuration, problems)),
          outbox(sentMessagesFile(options.dataDirectory)),
          pushes(256, state.settings().maxPushPolls),
          routes(RemoteAuthRoutes::Context{state, scripts, log, outbox, pushes, ca, [this] { return server.connections(); }}),
          server(limits, [this](HttpCall& call) { return routes.handle(call); }, &RemoteAuthRoutes::error) {
        auto fromState = state.problems();
        problems.insert(problems.begin(), fromState.begin(), fromState.end());
    }
};

RemoteAuthService::RemoteAuthService(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

RemoteAuthService::~RemoteAuthService() { stop(); }

bool RemoteAuthService::start(std::string* error) {
    Impl& s = *impl_;
    if (s.server.isRunning()) return true;
    s.pushes.resume();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!pki::TestPki::exists(s.options.pkiDirectory)) return fail("no PKI in " + s.options.pkiDirectory);
    auto files = pki::TestPki::files(s.options.pkiDirectory);
    std::string why;
    if (!s.ca.isLoaded() && !s.ca.load(files.intermediateCertificate, files.intermediateKey, &why)) return fail(why);
    s.scripts.resume();
    return s.server.start(s.options.host, s.options.port, files.serverChain, files.serverKey, error);
}

void RemoteAuthService::stop() {
    // Held requests go first, so that their workers are free when the server waits for them.
    impl_->scripts.stopping();
    impl_->pushes.stop();
    impl_->server.stop();
}

bool RemoteAuthService::isRunning() const { return impl_->server.isRunning(); }
int RemoteAuthService::port() const { return impl_->server.port(); }

std::string RemoteAuthService::baseURL() const {
    std::string host = impl_->options.host == "0.0.0.0" ? "127.0.0.1" : impl_->options.host;
    return "https://" + host + ":" + std::to_string(port()) + kBasePath;
}

void RemoteAuthService::addUser(const UserAccount& user) { impl_->state.addUser(user); }
std::optional<UserAccount> RemoteAuthService::user(const std::string& userId) const { return impl_->state.user(userId); }
void RemoteAuthService::addClient(const std::string& clientId, const std::string& clientSecret) {
    impl_->state.addClient(clientId, clientSecret);
}
void RemoteAuthService::setVersion(std::optional<std::string> version) { impl_->state.setVersion(std::move(version)); }
void RemoteAuthService::setAnnounceAuthenticationMethods(bool announce) {
    impl_->state.setAnnounceAuthenticationMethods(announce);
}
TokenGrant RemoteAuthService::issueUserTokens(const std::string& userId) { return impl_->state.issueUserTokens(userId, ""); }

std::optional<std::string> RemoteAuthService::issueClientToken(const std::string& clientId) {
    if (!impl_->state.clientKnown(clientId)) return std::nullopt;
    return impl_->state.issueClientToken(clientId).accessToken;
}

void RemoteAuthService::expireAccessTokens() { impl_->state.expireAccessTokens(); }
void RemoteAuthService::expireRefreshTokens() { impl_->state.expireRefreshTokens(); }
std::size_t RemoteAuthService::tokenCount() const { return impl_->state.tokenCount(); }
std::optional<OneTimeCodes> RemoteAuthService::oneTimeCodes(const std::string& userId) const {
    return impl_->state.oneTimeCodes(userId);
}
void RemoteAuthService::setOneTimeCodes(const std::string& userId, const OneTimeCodes& codes) {
    impl_->state.setOneTimeCodes(userId, codes);
}
std::optional<platform::foundation::Bytes> RemoteAuthService::qrCodePicture(const std::string& userId) const {
    auto codes = impl_->state.oneTimeCodes(userId);
    if (!codes || codes->qrCode.empty()) return std::nullopt;
    return QrPicture::png(codes->qrCode);
}

std::vector<SentMessage> RemoteAuthService::sentMessages(const std::string& userId) const {
    return impl_->outbox.messages(userId);
}
std::int64_t RemoteAuthService::createPendingRequest(const PendingRequestSpec& spec) {
    std::int64_t id = impl_->state.createPendingRequest(spec);
    if (id != 0) RemoteAuthRoutes::announceRequest(impl_->state, impl_->pushes, spec.userId, id);
    return id;
}

std::size_t RemoteAuthService::sendPush(const std::string& userId, const std::string& title, const std::string& body) {
    return RemoteAuthRoutes::push(impl_->state, impl_->pushes, userId, title, body, R"({"type":"message"})");
}

std::size_t RemoteAuthService::queuedPushes(const std::string& token) const { return impl_->pushes.queued(token); }

std::size_t RemoteAuthService::waitingPushPolls() const { return impl_->pushes.waitingPolls(); }
std::optional<AuthorisationRequest> RemoteAuthService::request(std::int64_t id) const { return impl_->state.request(id); }
std::vector<RegisteredDevice> RemoteAuthService::devices(const std::string& userId) const {
    return impl_->state.devices(userId);
}
std::vector<std::string> RemoteAuthService::pushTokens(const std::string& userId) const {
    return impl_->state.pushTokens(userId);
}

void RemoteAuthService::script(Endpoint endpoint, ScriptedReply reply) { impl_->scripts.add(endpoint, std::move(reply)); }
void RemoteAuthService::clearScripts() { impl_->scripts.clear(); }
void RemoteAuthService::releaseHolds() { impl_->scripts.releaseHolds(); }
std::size_t RemoteAuthService::heldCount() const { return impl_->scripts.heldCount(); }

ConnectionStats RemoteAuthService::connectionStats() const { return impl_->server.connections(); }
std::vector<std::string> RemoteAuthService::configurationProblems() const { return impl_->problems; }

std::vector<RecordedRequest> RemoteAuthService::recordedRequests() const { return impl_->log.all(); }
std::vector<RecordedRequest> RemoteAuthService::recordedRequests(Endpoint endpoint) const { return impl_->log.of(endpoint); }
void RemoteAuthService::clearRecordedRequests() { impl_->log.clear(); }

}  // namespace services::remote_auth
