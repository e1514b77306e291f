#include "services/account/AccountService.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <strings.h>
#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include "services/account/Secrets.h"
#include "services/pki/TestPki.h"

namespace services::account {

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

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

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

    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    bool running = false;

    static StoreLimits limitsFrom(const Value& c) {
        StoreLimits l;
        l.tokenLifetime = numberOf(c, "token_lifetime", l.tokenLifetime);
        l.codeLifetime = numberOf(c, "code_lifetime", l.codeLifetime);
        l.lockoutSeconds = numberOf(c, "lockout_seconds", l.lockoutSeconds);
        l.maxPasswordAttempts = std::max(1, numberOf(c, "max_password_attempts", l.maxPasswordAttempts));
        l.maxCodeAttempts = std::max(1, numberOf(c, "max_code_attempts", l.maxCodeAttempts));
        l.passwordIterations = std::max(1000, numberOf(c, "password_iterations", l.passwordIterations));
        return l;
    }

    explicit Impl(ServiceOptions o) : options(std::move(o)), store(limitsFrom(options.configuration)) {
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

    // --- recording, scripting, logging ---

    void record(Operation op, const httplib::Request& req) {
        RecordedRequest r;
        r.operation = op;
        r.method = req.method;
        r.path = req.target.empty() ? req.path : req.target;
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        if (op != Operation::Unrouted) r.body = req.body;
        r.remotePort = req.remote_port;
        std::lock_guard lock(mutex);
        recorded.push_back(std::move(r));
        while (recorded.size() > std::max<std::size_t>(1, options.maxRecordedRequests)) recorded.pop_front();
    }

    void log(const httplib::Request& req, int status, const std::string& code = {}) const {
        if (!options.log) return;
        options.log(req.method + " " + req.path + " " + std::to_string(status) + (code.empty() ? "" : " " + code));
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

    static void dropConnection(const httplib::Request& req, httplib::Response& res) {
        if (req.ssl) {
            int fd = SSL_get_fd(req.ssl);
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
        res.status = 500;
    }

    // A scripted reply that answers instead of the operation; false when the operation runs.
    bool answerScripted(Operation op, const httplib::Request& req, httplib::Response& res) {
        auto s = takeScript(op);
        if (!s) return false;
        switch (s->kind) {
            case ScriptedReply::Kind::Triple: sendJson(res, 200, tripleJson(s->triple)); return true;
            case ScriptedReply::Kind::Status:
                res.status = s->status;
                res.set_content(s->body, s->contentType);
                return true;
            case ScriptedReply::Kind::Empty: res.status = 200; return true;
            case ScriptedReply::Kind::NotJson:
                res.status = 200;
                res.set_content("<html><body>Service temporarily unavailable</body></html>", "text/html");
                return true;
            case ScriptedReply::Kind::Drop: dropConnection(req, res); return true;
            case ScriptedReply::Kind::Hold:
                if (!waitForRelease()) {
                    dropConnection(req, res);
                    return true;
                }
                return false;
            case ScriptedReply::Kind::Delay:
                std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(s->delaySeconds, 0.0, 30.0)));
                return false;
        }
        return false;
    }

    void dispatch(const Route& route, const httplib::Request& req, httplib::Response& res) {
        record(route.operation, req);
        if (answerScripted(route.operation, req, res)) {
            log(req, res.status);
            return;
        }
        auto body = jsonObject(req.body);
        Fields fields;
        bool complete = body.has_value();
        for (const char* key : route.keys) {
            if (!complete) break;
            auto it = body->find(key);
            if (it == body->end() || !it->is_string()) complete = false;
            else fields[key] = it->get<std::string>();
        }
        if (!complete) {
            sendJson(res, 400, tripleJson(Triples::invalidRequest()));
            log(req, 400, Triples::invalidRequest().errorCode);
            return;
        }
        json reply = (this->*route.handle)(fields);
        sendJson(res, 200, reply);
        log(req, 200, stringMember(reply, "errorCode"));
    }

    // --- administration ---

    bool adminAllowed(const httplib::Request& req, httplib::Response& res) const {
        if (Secrets::equal(adminSecret, req.get_header_value("X-Admin-Secret"))) return true;
        sendJson(res, 403, json{{"error", "forbidden"}, {"description", "Administration needs the admin secret"}});
        return false;
    }

    void adminMessages(const httplib::Request&, httplib::Response& res) {
        json list = json::array();
        for (const auto& m : store.sentMessages())
            list.push_back(json{{"at", m.at}, {"user_name", m.userName}, {"channel", m.channel},
                                {"destination", m.destination}, {"purpose", m.purpose}, {"code", m.code},
                                {"text", m.text}});
        sendJson(res, 200, json{{"messages", list}});
    }

    void adminCodes(const httplib::Request& req, httplib::Response& res) {
        std::string user = req.matches[1];
        if (!store.account(user)) return sendJson(res, 404, json{{"error", "user_not_found"}});
        json codes = json::object();
        for (const char* purpose : {AccountStore::kChangePassword, AccountStore::kForgotPassword})
            if (auto c = store.outstandingCode(user, purpose)) codes[purpose] = *c;
        sendJson(res, 200, codes);
    }

    void adminUsers(const httplib::Request& req, httplib::Response& res) {
        auto body = jsonObject(req.body);
        AccountSpec spec;
        if (body) {
            spec.userName = stringMember(*body, "user_name");
            spec.password = stringMember(*body, "password");
            spec.userId = stringMember(*body, "user_id");
            spec.email = stringMember(*body, "email");
            spec.phone = stringMember(*body, "phone");
            auto a = body->find("auth_changed");
            if (a != body->end() && a->is_number_integer()) spec.authChanged = a->get<int>();
        }
        if (spec.userName.empty() || spec.password.empty())
            return sendJson(res, 400, json{{"error", "invalid_request"}, {"description", "user_name and password are required"}});
        store.addAccount(spec);
        sendJson(res, 200, json{{"user_name", spec.userName}});
    }

    void adminScript(const httplib::Request& req, httplib::Response& res) {
        auto body = jsonObject(req.body);
        auto op = body ? operationFromName(stringMember(*body, "operation")) : std::nullopt;
        if (!op || *op == Operation::Admin || *op == Operation::Unrouted)
            return sendJson(res, 400, json{{"error", "invalid_request"}, {"description", "unknown operation"}});
        std::string kind = stringMember(*body, "kind");
        int times = body->value("times", 1);
        ScriptedReply r;
        if (kind == "triple")
            r = ScriptedReply::withTriple(Triple{body->value("type", std::string("ERROR")), stringMember(*body, "error_code"),
                                                 stringMember(*body, "description")},
                                          times);
        else if (kind == "status")
            r = ScriptedReply::withStatus(body->value("status", 500), stringMember(*body, "body"),
                                          body->value("content_type", std::string("application/json")), times);
        else if (kind == "empty") r = ScriptedReply::empty(times);
        else if (kind == "not_json") r = ScriptedReply::notJson(times);
        else if (kind == "delay") r = ScriptedReply::delay(body->value("seconds", 1.0), times);
        else if (kind == "drop") r = ScriptedReply::drop(times);
        else return sendJson(res, 400, json{{"error", "invalid_request"}, {"description", "unknown kind"}});
        std::lock_guard lock(mutex);
        scripts[*op].push_back(r);
        sendJson(res, 200, json::object());
    }
};

// ---------------------------------------------------------------------------------------------

AccountService::AccountService(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

AccountService::~AccountService() { stop(); }

bool AccountService::start(std::string* error) {
    Impl& s = *impl_;
    if (s.running) return true;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        s.server.reset();
        return false;
    };
    auto files = pki::TestPki::files(s.options.pkiDirectory);
    std::string chain = files.serverChain, key = files.serverKey;
    // A dropped connection must not end the process when the server writes to it afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    s.server = std::make_unique<httplib::SSLServer>([chain, key](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        return SSL_CTX_use_certificate_chain_file(&ctx, chain.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!s.server->is_valid()) return fail("the server certificate chain or key does not load from " + s.options.pkiDirectory);
    s.server->set_keep_alive_max_count(static_cast<std::size_t>(std::max(1, s.options.keepAliveMaxRequests)));
    s.server->set_keep_alive_timeout(std::max(1, s.options.keepAliveSeconds));
    s.server->set_read_timeout(5);
    s.server->set_write_timeout(5);
    s.server->set_payload_max_length(s.options.maxBodyBytes);
    s.server->new_task_queue = [] { return new httplib::ThreadPool(16); };

    Impl* impl = &s;
    for (const Impl::Route& route : Impl::routes()) {
        const Impl::Route* r = &route;
        s.server->Post(std::string(kBasePath) + operationName(route.operation),
                       [impl, r](const httplib::Request& req, httplib::Response& res) { impl->dispatch(*r, req, res); });
    }
    using AdminHandler = void (Impl::*)(const httplib::Request&, httplib::Response&);
    auto admin = [impl](AdminHandler handler) {
        return [impl, handler](const httplib::Request& req, httplib::Response& res) {
            impl->record(Operation::Admin, req);
            if (impl->adminAllowed(req, res)) (impl->*handler)(req, res);
            impl->log(req, res.status);
        };
    };
    const std::string adminBase = kAdminPath;
    s.server->Get(adminBase + "messages", admin(&Impl::adminMessages));
    s.server->Get(adminBase + "codes/([^/]+)", admin(&Impl::adminCodes));
    s.server->Post(adminBase + "users", admin(&Impl::adminUsers));
    s.server->Post(adminBase + "script", admin(&Impl::adminScript));

    s.server->set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response&) {
        bool routed = req.path.rfind(kAdminPath, 0) == 0;
        if (!routed && req.method == "POST")
            for (const auto& r : Impl::routes())
                if (req.path == std::string(kBasePath) + operationName(r.operation)) routed = true;
        if (!routed) {
            impl->record(Operation::Unrouted, req);
            impl->log(req, 404);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendJson(res, 500, tripleJson(Triple{"ERROR", "99", "Lỗi hệ thống"}));
    });

    int bound = s.options.port > 0 ? (s.server->bind_to_port(s.options.host, s.options.port) ? s.options.port : -1)
                                   : s.server->bind_to_any_port(s.options.host);
    if (bound <= 0) return fail("cannot listen on " + s.options.host + ":" + std::to_string(s.options.port));
    s.port = bound;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = false;
    }
    httplib::SSLServer* server = s.server.get();
    s.thread = std::thread([server] { server->listen_after_bind(); });
    for (int i = 0; i < 5000 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.running = true;
    return true;
}

void AccountService::stop() {
    Impl& s = *impl_;
    if (!s.server) return;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.holdCv.notify_all();
    s.server->stop();
    if (s.thread.joinable()) s.thread.join();
    s.server.reset();
    s.running = false;
}

bool AccountService::isRunning() const { return impl_->running; }
int AccountService::port() const { return impl_->port; }

std::string AccountService::origin() const {
    std::string host = impl_->options.host == "0.0.0.0" ? "127.0.0.1" : impl_->options.host;
    return "https://" + host + ":" + std::to_string(impl_->port);
}

std::string AccountService::baseURL() const { return origin() + kBasePath; }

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
