#include "services/remote_auth/RemoteAuthService.h"

#include "services/common/HttpsServer.h"
#include "services/common/ScriptBook.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/DeviceCertificateAuthority.h"
#include "services/remote_auth/Outbox.h"
#include "services/remote_auth/PushChannel.h"
#include "services/remote_auth/QrPicture.h"
#include "services/remote_auth/RemoteAuthRoutes.h"
#include "services/remote_auth/ServiceState.h"

namespace services::remote_auth {

using common::HttpCall;
using common::ServerLimits;
using platform::foundation::SettingMember;
using platform::foundation::Value;

// ---------------------------------------------------------------------------------------------
// The service: state, routes and server put together

namespace {

// The record keeps calls up to a size in bytes as well (RequestLog), so a count is no bound on
// its memory; the range is what makes sense to look through.
constexpr SettingMember kRecordedRequests{"recorded_requests", platform::foundation::SettingKind::WholeNumber, 1, 100000};

// An absent value gives 256. A whole number of at least 1 is taken as it is. Anything else, such
// as 0 or a text, adds a problem when a list is given and falls back to 256. The 100000 ceiling of
// kRecordedRequests is not applied here.
std::size_t recordLimit(const Value& configuration, std::vector<std::string>* problems) {
    const Value& v = configuration.get("recorded_requests");
    if (v.isAbsent()) return 256;
    if (v.isInt() && v.integerValue() >= 1) return static_cast<std::size_t>(v.integerValue());
    if (problems) problems->push_back("\"recorded_requests\" is not a whole number of at least 1");
    return 256;
}

// An empty data directory gives an empty path. For example, "/tmp/d" gives
// "/tmp/d/sent-messages.log".
std::string sentMessagesFile(const std::string& dataDirectory) {
    return dataDirectory.empty() ? std::string() : dataDirectory + "/sent-messages.log";
}

}  // namespace

// Members are initialised in declaration order, so options precedes state, which reads
// options.configuration. The state, outbox, pushes and ca all precede routes, whose Context holds
// references to them.
struct RemoteAuthService::Impl {
    ServiceOptions options;
    std::vector<std::string> problems;
    ServiceState state;
    Outbox outbox;
    PushChannel pushes;
    DeviceCertificateAuthority ca;
    RemoteAuthRoutes routes;

    // pushes reads state.settings(), so state must already be built. The connection lambda
    // captures the service by reference and runs only when the routes ask for stats.
    Impl(RemoteAuthService& service, ServiceOptions o)
        : options(std::move(o)),
          state(options.configuration),
          outbox(sentMessagesFile(options.dataDirectory)),
          pushes(256, state.settings().maxPushPolls),
          routes(RemoteAuthRoutes::Context{state, service.scripts_, service.log_, outbox, pushes, ca,
                                           [&service] { return service.connectionStats(); }}) {
        // The server's limits and the record's were read before; their problems are noted here.
        problems = state.problems();
        // Both results are discarded. These calls run only to append their problems to the list
        // the state started.
        ServerLimits::fromConfiguration(options.configuration, &problems);
        recordLimit(options.configuration, &problems);
    }
};

// The base is built before impl_. Its handler dereferences impl_ only when a call arrives, and its
// arguments read options before Impl's initialiser moves options away.
RemoteAuthService::RemoteAuthService(ServiceOptions options)
    : StandInService(options, ServerLimits::fromConfiguration(options.configuration, nullptr),
                     [this](const std::shared_ptr<HttpCall>& call) { return impl_->routes.handle(call); },
                     &RemoteAuthRoutes::error, recordLimit(options.configuration, nullptr)),
      impl_(std::make_unique<Impl>(*this, std::move(options))) {}

// Stopping here, before impl_ is destroyed, keeps server threads from reaching routes whose state
// is being torn down.
RemoteAuthService::~RemoteAuthService() { stop(); }

// A running service returns true at once. pushes.resume() runs before the PKI checks, so it has
// run even when start then fails.
bool RemoteAuthService::start(std::string* error) {
    Impl& s = *impl_;
    if (isRunning()) return true;
    s.pushes.resume();
    if (!pki::TestPki::exists(s.options.pkiDirectory)) {
        if (error) *error = "no PKI in " + s.options.pkiDirectory;
        return false;
    }
    // The CA is loaded only if not yet loaded, so a start after stop reuses the loaded
    // intermediate certificate and key.
    if (!s.ca.isLoaded()) {
        auto files = pki::TestPki::files(s.options.pkiDirectory);
        std::string why;
        if (!s.ca.load(files.intermediateCertificate, files.intermediateKey, &why)) {
            if (error) *error = why;
            return false;
        }
    }
    return startServer(error);
}

// The push channel is stopped first and the server second; stopServer is called after
// pushes.stop() returns.
void RemoteAuthService::stop() {
    impl_->pushes.stop();
    stopServer();
}

std::string RemoteAuthService::baseURL() const { return origin() + kBasePath; }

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

// An unknown client gets no token rather than one the state would issue.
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
// No codes, or an empty QR code, gives nothing. Otherwise the QR text is rendered as a PNG.
std::optional<platform::foundation::Bytes> RemoteAuthService::qrCodePicture(const std::string& userId) const {
    auto codes = impl_->state.oneTimeCodes(userId);
    if (!codes || codes->qrCode.empty()) return std::nullopt;
    return QrPicture::png(codes->qrCode);
}

std::vector<SentMessage> RemoteAuthService::sentMessages(const std::string& userId) const {
    return impl_->outbox.messages(userId);
}
// An id of 0 means nothing was created, so only a real request is announced to the user's push
// tokens.
std::int64_t RemoteAuthService::createPendingRequest(const PendingRequestSpec& spec) {
    std::int64_t id = impl_->state.createPendingRequest(spec);
    if (id != 0) RemoteAuthRoutes::announceRequest(impl_->state, impl_->pushes, spec.userId, id);
    return id;
}

// Every message pushed this way carries the fixed data {"type":"message"}.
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

// Returns a copy of the problems collected when Impl was built. Later changes through the setters
// do not add to it.
std::vector<std::string> RemoteAuthService::configurationProblems() const { return impl_->problems; }

// The list is built once, on the first call. It holds the state's members, then the server limits,
// then "recorded_requests", in that order.
std::span<const SettingMember> RemoteAuthService::configurationMembers() {
    static const std::vector<SettingMember> members = [] {
        std::vector<SettingMember> all(ServiceState::members().begin(), ServiceState::members().end());
        all.insert(all.end(), std::begin(ServerLimits::kMembers), std::end(ServerLimits::kMembers));
        all.push_back(kRecordedRequests);
        return all;
    }();
    return members;
}

}  // namespace services::remote_auth
