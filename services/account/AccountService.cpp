#include "services/account/AccountService.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include <strings.h>

#include <nlohmann/json.hpp>

#include "services/common/HttpsServer.h"
#include "services/common/JsonMembers.h"
#include "services/common/Secrets.h"
#include "services/pki/TestPki.h"

namespace services::account {

using common::HttpCall;
using common::HttpReply;
using common::HttpsServer;
using common::JsonMembers;
using common::Secrets;
using common::ServerLimits;
using nlohmann::json;
using platform::foundation::Value;

namespace {

const std::vector<std::pair<Operation, const char*>>& operationNames() {
    static const std::vector<std::pair<Operation, const char*>> names{
        {Operation::GetApParamCache, "getApParamCache"},
        {Operation::NimbrelAuthentication, "nimbrelAuthentication"},
        {Operation::NimbrelForgotPassword, "nimbrelForgotPassword"},
        {Operation::NimbrelGetProfile, "nimbrelGetProfile"},
        {Operation::NimbrelChangePassword, "nimbrelChangePassword"},
        {Operation::NimbrelSendOtp, "nimbrelSendOtp"},
        {Operation::NimbrelSetPassword, "nimbrelSetPassword"},
        {Operation::Admin, "admin"},
        {Operation::Unrouted, "unrouted"}};
    return names;
}

using Fields = std::map<std::string, std::string>;

json tripleJson(const Triple& t) { return json{{"type", t.type}, {"errorCode", t.errorCode}, {"description", t.description}}; }

HttpReply jsonReply(int status, const json& body) {
    HttpReply r;
    r.status = status;
    r.body = body.dump();
    r.contentType = "application/json";
    return r;
}

// The body of the server's own refusals (a body over the limit, an unreadable body, a failure).
HttpReply serverRefusal(int status, const std::string&, const std::string&) {
    return jsonReply(status, tripleJson(status >= 500 ? Triple{"ERROR", "99", "Lỗi hệ thống"} : Triples::invalidRequest()));
}

ServerLimits serverLimits(const ServiceOptions& o) {
    ServerLimits l;
    l.maxBodyBytes = o.maxBodyBytes;
    l.keepAliveTimeout = std::max(1, o.keepAliveSeconds);
    l.keepAliveRequests = std::max(1, o.keepAliveMaxRequests);
    return l;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<json> jsonObject(const std::string& body) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

std::string stringMember(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole-number member of the configuration, or the fallback.
template <class T>
T numberOf(const Value& c, const char* key, T fallback) {
    const Value& v = c.get(key);
    return v.isInt() || v.isDouble() ? static_cast<T>(v.doubleValue()) : fallback;
}

}  // namespace

std::string operationName(Operation operation) {
    for (const auto& [o, n] : operationNames())
        if (o == operation) return n;
    return "unknown";
}

std::optional<Operation> operationFromName(const std::string& name) {
    for (const auto& [o, n] : operationNames())
        if (name == n) return o;
    return std::nullopt;
}

ScriptedReply ScriptedReply::withTriple(Triple triple, int times) {
    ScriptedReply r;
    r.kind = Kind::Triple;
    r.triple = std::move(triple);
    r.times = times;
    return r;
}
ScriptedReply ScriptedReply::withStatus(int status, std::string body, std::string contentType, int times) {
    ScriptedReply r;
    r.kind = Kind::Status;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    r.times = times;
    return r;
}
ScriptedReply ScriptedReply::empty(int times) { ScriptedReply r; r.kind = Kind::Empty; r.times = times; return r; }
ScriptedReply ScriptedReply::notJson(int times) { ScriptedReply r; r.kind = Kind::NotJson; r.times = times; return r; }
ScriptedReply ScriptedReply::delay(double seconds, int times) {
    ScriptedReply r;
    r.kind = Kind::Delay;
    r.delaySeconds = seconds;
    r.times = times;
    return r;
}
ScriptedReply ScriptedReply::drop(int times) { ScriptedReply r; r.kind = Kind::Drop; r.times = times; return r; }
ScriptedReply ScriptedReply::hold(int times) { ScriptedReply r; r.kind = Kind::Hold; r.times = times; return r; }

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

struct AccountService::Impl {
    // One operation: the keys its body record must carry (all texts) and its handling.
    struct Route {
        Operation operation;
        std::vector<const char*> keys;
        json (Impl::*handle)(const Fields& fields);
    };
    // One administration call: method, path pattern under kAdminPath, handling.
    struct AdminRoute {
        const char* method;
        std::regex pattern;
        HttpReply (Impl::*handle)(const HttpCall& call);
    };

    ServiceOptions options;
    AccountStore store;
    std::string adminSecret;

    mutable std::mutex mutex;
    std::map<Operation, std::deque<ScriptedReply>> scripts;
    std::deque<RecordedRequest> recorded;
    std::condition_variable holdCv;
    std::size_t held = 0;
    std::uint64_t holdGeneration = 0;
    bool stopping = false;

    HttpsServer server;

    static StoreLimits limitsFrom(const Value& c) {
        StoreLimits l;
        l.tokenLifetime = numberOf(c, "token_lifetime", l.tokenLifetime);
        l.codeLifetime = numberOf(c, "code_lifetime", l.codeLifetime);
        l.lockoutSeconds = numberOf(c, "lockout_seconds", l.lockoutSeconds);
        l.maxPasswordAttempts = std::max(1, numberOf(c, "max_password_attempts", l.maxPasswordAttempts));
        l.maxCodeAttempts = std::max(1, numberOf(c, "max_code_attempts", l.maxCodeAttempts));
        l.maxCodesPerWindow = std::max(1, numberOf(c, "max_codes_per_window", l.maxCodesPerWindow));
        l.maxWrongCodesPerWindow = std::max(1, numberOf(c, "max_wrong_codes_per_window", l.maxWrongCodesPerWindow));
        l.codeWindowSeconds = std::max(1.0, numberOf(c, "code_window_seconds", l.codeWindowSeconds));
        l.codeCoolOffSeconds = std::max(1.0, numberOf(c, "code_cool_off_seconds", l.codeCoolOffSeconds));
        l.passwordIterations = std::max(1000, numberOf(c, "password_iterations", l.passwordIterations));
        return l;
    }

    explicit Impl(ServiceOptions o)
        : options(std::move(o)),
          store(limitsFrom(options.configuration)),
          server(serverLimits(options), [this](HttpCall& call) { return handle(call); }, &serverRefusal) {
        const Value& c = options.configuration;
        adminSecret = c.get("admin_secret").stringValue().value_or("");
        std::string origin = c.get("remote_auth_origin").stringValue().value_or("");
        if (origin.empty()) {
            std::string host = c.get("remote_auth_host").stringValue().value_or("");
            if (!host.empty()) origin = "https://" + host;
        }
        std::string clientId = c.get("client_id").stringValue().value_or("");
        std::string clientSecret = c.get("client_secret").stringValue().value_or("");
        if (!origin.empty() && !clientId.empty() && !clientSecret.empty())
            store.setParam(ParamEntry{"NIMBREL_SEVER_PUBLIC_CODE", "NIMBREL_SEVER_PUBLIC_TYPE", 1,
                                      "Remote authorisation service", origin + ";" + clientSecret + ";" + clientId, 1});
        if (c.get("users").isArray())
            for (const auto& u : c.get("users").array()) {
                AccountSpec spec;
                spec.userName = u.get("user_name").stringValue().value_or("");
                spec.password = u.get("password").stringValue().value_or("");
                if (spec.userName.empty() || spec.password.empty()) continue;
                spec.userId = u.get("user_id").stringValue().value_or("");
                spec.email = u.get("email").stringValue().value_or("");
                spec.phone = u.get("phone").stringValue().value_or("");
                spec.authChanged = u.get("auth_changed").isInt() ? static_cast<int>(u.get("auth_changed").integerValue()) : 1;
                store.addAccount(spec);
            }
    }

    static const std::vector<Route>& routes() {
        static const std::vector<Route> table{
            {Operation::GetApParamCache, {"paramCode", "paramType"}, &Impl::paramCache},
            {Operation::NimbrelAuthentication, {"userName", "password", "platform", "deviceId"}, &Impl::authentication},
            {Operation::NimbrelForgotPassword, {"userName", "platform", "deviceId"}, &Impl::forgotPassword},
            {Operation::NimbrelGetProfile, {"tokenId"}, &Impl::profile},
            {Operation::NimbrelChangePassword,
             {"tokenId", "userName", "password", "newPassword", "confirmNewPassword", "otp"},
             &Impl::changePassword},
            {Operation::NimbrelSendOtp, {"tokenId", "typeFor"}, &Impl::sendOtp},
            {Operation::NimbrelSetPassword,
             {"tokenId", "userName", "password", "newPassword", "confirmNewPassword", "otp"},
             &Impl::setPassword},
        };
        return table;
    }

    // --- operations: the checked fields in, the reply record out ---

    json paramCache(const Fields& f) {
        auto entry = store.param(f.at("paramCode"), f.at("paramType"));
        if (!entry) return tripleJson(Triples::unknownParameter());
        auto flags = store.cacheFlags();
        json reply = tripleJson(Triples::success());
        reply["apParam"] = json{{"paramCode", entry->paramCode}, {"paramType", entry->paramType},
                                {"paramId", entry->paramId},     {"paramName", entry->paramName},
                                {"paramValue", entry->paramValue}, {"status", entry->status}};
        reply["avaiablleMonth"] = flags.avaiablleMonth;
        reply["checkSendOtp"] = flags.checkSendOtp;
        reply["haveRequestNotClose"] = flags.haveRequestNotClose;
        return reply;
    }

    json authentication(const Fields& f) {
        auto outcome = store.login(f.at("userName"), f.at("password"));
        json reply = tripleJson(outcome.triple);
        if (outcome.triple.ok()) {
            reply["authChanged"] = outcome.authChanged;
            reply["tokenId"] = outcome.tokenId;
        }
        return reply;
    }

    json forgotPassword(const Fields& f) { return tripleJson(store.forgotPassword(f.at("userName"))); }

    json profile(const Fields& f) {
        auto outcome = store.profile(f.at("tokenId"));
        json reply = tripleJson(outcome.triple);
        if (outcome.triple.ok()) {
            reply["userId"] = outcome.profile.userId;
            reply["phone"] = outcome.profile.phone;
            reply["email"] = outcome.profile.email;
        }
        return reply;
    }

    json changePassword(const Fields& f) {
        auto outcome = store.changePassword(f.at("tokenId"), f.at("password"), f.at("newPassword"),
                                            f.at("confirmNewPassword"), f.at("otp"));
        json reply = tripleJson(outcome.triple);
        if (outcome.triple.ok()) reply["tokenId"] = outcome.tokenId;
        return reply;
    }

    json sendOtp(const Fields& f) { return tripleJson(store.sendChangePasswordCode(f.at("tokenId"), f.at("typeFor"))); }

    json setPassword(const Fields& f) {
        return tripleJson(store.setPassword(f.at("userName"), f.at("newPassword"), f.at("confirmNewPassword"), f.at("otp")));
    }

    static const std::vector<AdminRoute>& adminRoutes() {
        static const std::vector<AdminRoute> table{
            {"GET", std::regex("messages"), &Impl::adminMessages},
            {"GET", std::regex("codes/([^/]+)"), &Impl::adminCodes},
            {"POST", std::regex("users"), &Impl::adminUsers},
            {"POST", std::regex("script"), &Impl::adminScript},
        };
        return table;
    }

    // --- one request, whole: to its operation, to an administration call, or 404 ---

    HttpReply handle(HttpCall& call) {
        const std::string base = kBasePath, admin = kAdminPath;
        if (call.method == "POST" && startsWith(call.path, base))
            for (const Route& route : routes())
                if (call.path.compare(base.size(), std::string::npos, operationName(route.operation)) == 0)
                    return dispatch(route, call);
        if (startsWith(call.path, admin)) {
            const std::string rest = call.path.substr(admin.size());
            for (const AdminRoute& route : adminRoutes()) {
                std::smatch m;
                if (call.method != route.method || !std::regex_match(rest, m, route.pattern)) continue;
                call.captures.assign(m.begin() + 1, m.end());
                record(Operation::Admin, call);
                HttpReply reply = adminAllowed(call) ? (this->*route.handle)(call) : forbidden();
                log(call, reply.status);
                return reply;
            }
        }
        record(Operation::Unrouted, call);
        log(call, 404);
        return HttpReply::withStatus(404);
    }

    HttpReply dispatch(const Route& route, const HttpCall& call) {
        record(route.operation, call);
        if (auto scripted = answerScripted(route.operation)) {
            log(call, scripted->status);
            return *scripted;
        }
        auto body = jsonObject(call.body);
        Fields fields;
        bool complete = body.has_value();
        for (const char* key : route.keys) {
            if (!complete) break;
            auto it = body->find(key);
            if (it == body->end() || !it->is_string()) complete = false;
            else fields[key] = it->get<std::string>();
        }
        if (!complete) {
            log(call, 400, Triples::invalidRequest().errorCode);
            return jsonReply(400, tripleJson(Triples::invalidRequest()));
        }
        json reply = (this->*route.handle)(fields);
        log(call, 200, stringMember(reply, "errorCode"));
        return jsonReply(200, reply);
    }

    // --- recording, scripting, logging ---

    void record(Operation op, const HttpCall& call) {
        RecordedRequest r;
        r.operation = op;
        r.method = call.method;
        r.path = call.target;
        r.headers = call.headers;
        if (op != Operation::Unrouted) r.body = call.body;
        r.remotePort = call.remotePort;
        std::lock_guard lock(mutex);
        recorded.push_back(std::move(r));
        while (recorded.size() > std::max<std::size_t>(1, options.maxRecordedRequests)) recorded.pop_front();
    }

    void log(const HttpCall& call, int status, const std::string& code = {}) const {
        if (!options.log) return;
        options.log(call.method + " " + call.path + " " + std::to_string(status) + (code.empty() ? "" : " " + code));
    }

    std::optional<ScriptedReply> takeScript(Operation op) {
        std::lock_guard lock(mutex);
        auto it = scripts.find(op);
        if (it == scripts.end() || it->second.empty()) return std::nullopt;
        ScriptedReply r = it->second.front();
        if (r.times > 0 && --it->second.front().times == 0) it->second.pop_front();
        return r;
    }

    bool waitForRelease() {
        std::unique_lock lock(mutex);
        std::uint64_t generation = holdGeneration;
        ++held;
        holdCv.wait(lock, [&] { return stopping || holdGeneration != generation; });
        --held;
        return !stopping;
    }

    // A scripted reply that answers instead of the operation; nothing when the operation runs.
    std::optional<HttpReply> answerScripted(Operation op) {
        auto s = takeScript(op);
        if (!s) return std::nullopt;
        switch (s->kind) {
            case ScriptedReply::Kind::Triple: return jsonReply(200, tripleJson(s->triple));
            case ScriptedReply::Kind::Status: {
                HttpReply r = HttpReply::withStatus(s->status);
                r.body = s->body;
                r.contentType = s->contentType;
                return r;
            }
            case ScriptedReply::Kind::Empty: return HttpReply::withStatus(200);
            case ScriptedReply::Kind::NotJson: {
                HttpReply r = HttpReply::withStatus(200);
                r.body = "<html><body>Service temporarily unavailable</body></html>";
                r.contentType = "text/html";
                return r;
            }
            case ScriptedReply::Kind::Drop: return HttpReply::drop();
            case ScriptedReply::Kind::Hold:
                if (!waitForRelease()) return HttpReply::drop();
                return std::nullopt;
            case ScriptedReply::Kind::Delay:
                std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(s->delaySeconds, 0.0, 30.0)));
                return std::nullopt;
        }
        return std::nullopt;
    }

    // --- administration ---

    bool adminAllowed(const HttpCall& call) const {
        return Secrets::equal(adminSecret, call.header("X-Admin-Secret").value_or(""));
    }

    static HttpReply forbidden() {
        return jsonReply(403, json{{"error", "forbidden"}, {"description", "Administration needs the admin secret"}});
    }

    HttpReply adminMessages(const HttpCall&) {
        json list = json::array();
        for (const auto& m : store.sentMessages())
            list.push_back(json{{"at", m.at}, {"user_name", m.userName}, {"channel", m.channel},
                                {"destination", m.destination}, {"purpose", m.purpose}, {"code", m.code},
                                {"text", m.text}});
        return jsonReply(200, json{{"messages", list}});
    }

    HttpReply adminCodes(const HttpCall& call) {
        const std::string& user = call.captures.at(0);
        if (!store.account(user)) return jsonReply(404, json{{"error", "user_not_found"}});
        json codes = json::object();
        for (const char* purpose : {AccountStore::kChangePassword, AccountStore::kForgotPassword})
            if (auto c = store.outstandingCode(user, purpose)) codes[purpose] = *c;
        return jsonReply(200, codes);
    }

    static HttpReply invalidAdminRequest(const std::string& reason) {
        return jsonReply(400, json{{"error", "invalid_request"}, {"description", reason}});
    }

    HttpReply adminUsers(const HttpCall& call) {
        auto body = JsonMembers::parse(call.body);
        if (!body) return invalidAdminRequest("The body is not a JSON object");
        AccountSpec spec;
        spec.userName = body->text("user_name");
        spec.password = body->text("password");
        spec.userId = body->text("user_id");
        spec.email = body->text("email");
        spec.phone = body->text("phone");
        spec.authChanged = static_cast<int>(body->whole("auth_changed", 1, 0, 1));
        if (!body->ok()) return invalidAdminRequest(body->problem());
        if (spec.userName.empty() || spec.password.empty())
            return invalidAdminRequest("user_name and password are required");
        store.addAccount(spec);
        return jsonReply(200, json{{"user_name", spec.userName}});
    }

    HttpReply adminScript(const HttpCall& call) {
        auto body = JsonMembers::parse(call.body);
        if (!body) return invalidAdminRequest("The body is not a JSON object");
        auto op = operationFromName(body->text("operation"));
        std::string kind = body->text("kind");
        auto times = static_cast<int>(body->whole("times", 1, -1000000, 1000000));
        ScriptedReply r;
        if (kind == "triple")
            r = ScriptedReply::withTriple(Triple{body->text("type", "ERROR"), body->text("error_code"), body->text("description")},
                                          times);
        else if (kind == "status")
            r = ScriptedReply::withStatus(static_cast<int>(body->whole("status", 500, 100, 599)), body->text("body"),
                                          body->text("content_type", "application/json"), times);
        else if (kind == "empty") r = ScriptedReply::empty(times);
        else if (kind == "not_json") r = ScriptedReply::notJson(times);
        else if (kind == "delay") r = ScriptedReply::delay(body->number("seconds", 1.0, 0, 30), times);
        else if (kind == "drop") r = ScriptedReply::drop(times);
        else if (body->ok()) body->problem("unknown kind");
        if (body->ok() && (!op || *op == Operation::Admin || *op == Operation::Unrouted)) body->problem("unknown operation");
        if (!body->ok()) return invalidAdminRequest(body->problem());
        std::lock_guard lock(mutex);
        scripts[*op].push_back(r);
        return jsonReply(200, json::object());
    }
};

// ---------------------------------------------------------------------------------------------

AccountService::AccountService(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

AccountService::~AccountService() { stop(); }

bool AccountService::start(std::string* error) {
    Impl& s = *impl_;
    if (s.server.isRunning()) return true;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = false;
    }
    auto files = pki::TestPki::files(s.options.pkiDirectory);
    std::string why;
    if (s.server.start(s.options.host, s.options.port, files.serverChain, files.serverKey, &why)) return true;
    if (error) *error = why + " (" + s.options.pkiDirectory + ")";
    return false;
}

void AccountService::stop() {
    Impl& s = *impl_;
    // Held requests go first, so that their workers are free when the server waits for them.
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.holdCv.notify_all();
    s.server.stop();
}

bool AccountService::isRunning() const { return impl_->server.isRunning(); }
int AccountService::port() const { return impl_->server.port(); }

std::string AccountService::origin() const {
    std::string host = impl_->options.host == "0.0.0.0" ? "127.0.0.1" : impl_->options.host;
    return "https://" + host + ":" + std::to_string(port());
}

std::string AccountService::baseURL() const { return origin() + kBasePath; }

common::ConnectionStats AccountService::connectionStats() const { return impl_->server.connections(); }

AccountStore& AccountService::store() { return impl_->store; }

void AccountService::script(Operation operation, ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[operation].push_back(std::move(reply));
}

void AccountService::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

void AccountService::releaseHolds() {
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->holdGeneration;
    }
    impl_->holdCv.notify_all();
}

std::size_t AccountService::heldCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

std::vector<RecordedRequest> AccountService::recordedRequests() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->recorded.begin(), impl_->recorded.end()};
}

std::vector<RecordedRequest> AccountService::recordedRequests(Operation operation) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->recorded)
        if (r.operation == operation) out.push_back(r);
    return out;
}

void AccountService::clearRecordedRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

}  // namespace services::account
