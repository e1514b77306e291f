#include "services/account/AccountService.h"

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <type_traits>

#include <strings.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "services/common/AdaptiveMutex.h"
#include "services/common/HttpsServer.h"
#include "services/common/JsonMembers.h"
#include "services/common/NameTable.h"
#include "services/common/ScriptBook.h"
#include "services/common/Secrets.h"

namespace services::account {

using common::HttpCall;
using common::HttpReply;
using common::HttpsServer;
using common::JsonMembers;
using common::RequestLog;
using common::ScriptBook;
using common::Secrets;
using common::ServerLimits;
using nlohmann::json;
using platform::foundation::Value;

namespace {

// One table serves both directions: the route path words (Route::word) and the operation names
// that administration scripts accept are the names listed here.
const common::NameTable<Operation>& operationNames() {
    static const common::NameTable<Operation> names{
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

// The text members a route wants of a request's record, in the order of the route's keys.
class Fields {
public:
    // Only a reference to the keys is kept, so they must outlive the Fields; route keys live in
    // the static routes() table.
    Fields(const std::vector<const char*>& keys, std::vector<std::string> values) : keys_(keys), values_(std::move(values)) {}

    // The text given for `key`, one of the route's keys.
    const std::string& at(std::string_view key) const {
        // A linear search over at most six keys: with keys {"tokenId", "typeFor"}, at("typeFor")
        // gives values_[1].
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (key == keys_[i]) return values_[i];
        // A handler asking for a key its route does not list gets this exception; the shown
        // handlers ask only for keys of their own routes.
        throw std::out_of_range("not a key of the route: " + std::string(key));
    }

private:
    const std::vector<const char*>& keys_;
    std::vector<std::string> values_;
};

// The three members that every reply record of the operations starts with.
json tripleJson(const Triple& t) { return json{{"type", t.type}, {"errorCode", t.errorCode}, {"description", t.description}}; }

HttpReply jsonReply(int status, const json& body) { return HttpReply::withJson(status, body.dump()); }

// The body of the server's own refusals (a body over the limit, an unreadable body, a failure).
HttpReply serverRefusal(int status, const std::string&, const std::string&) {
    // Statuses of 500 and above give a fixed ERROR triple with code 99, and others give the
    // invalid-request triple; the two text parameters are not read.
    return jsonReply(status, tripleJson(status >= 500 ? Triple{"ERROR", "99", "Lỗi hệ thống"} : Triples::invalidRequest()));
}

ServerLimits serverLimits(const ServiceOptions& o) {
    ServerLimits l;
    l.maxBodyBytes = o.maxBodyBytes;
    // Both keep-alive settings are raised to at least 1, so a keepAliveSeconds of 0 or -5 becomes
    // 1.
    l.keepAliveTimeout = std::max(1, o.keepAliveSeconds);
    l.keepAliveRequests = std::max(1, o.keepAliveMaxRequests);
    return l;
}

// rfind starting at position 0 can only match there, so this is true exactly when text begins with
// prefix, and always true for an empty prefix.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string stringMember(const json& j, const char* key) {
    auto it = j.find(key);
    // An absent or non-text member gives an empty string, so a record without a text errorCode
    // logs no code.
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The texts of the wanted members of a request's JSON object: a member given more than once
// counts as given last; a wanted member that is not a text is left out, and so is one nested in
// another member. Anything but one JSON object (and white space) fails. Read with simdjson, the
// whole body validated, on a parser and a padded copy kept by each thread (dropped after a large
// body, so that no worker keeps a large body's buffers).
class RecordReader {
public:
    explicit RecordReader(const std::vector<const char*>& keys) : keys_(keys) {}

    // The wanted members' texts, in the order of the keys, when `body` is a JSON object that
    // gives every one of them as a text.
    std::optional<Fields> read(const std::string& body) const {
        // Each worker thread reuses its own parser and padded copy across requests, so no lock is
        // needed here.
        thread_local Buffers buffers;
        std::optional<Fields> fields = readWith(buffers, body);
        // After a body over 16 KiB, the thread's buffers are swapped for fresh ones and the large
        // allocations are released.
        if (body.size() > kKeptBodyBytes) buffers = Buffers();
        return fields;
    }

private:
    static constexpr std::size_t kKeptBodyBytes = 16 * 1024;

    struct Buffers {
        simdjson::dom::parser parser;
        std::string padded;  // the body, with the room past its end the parser reads into
    };

    std::optional<Fields> readWith(Buffers& buffers, const std::string& body) const {
        // Reserves room for the body plus the padding simdjson reads past its end.
        buffers.padded.reserve(body.size() + simdjson::SIMDJSON_PADDING);
        buffers.padded.assign(body);
        simdjson::dom::object object;
        // Invalid JSON or a top level that is not an object, such as an array or an empty body,
        // gives nullopt and so a 400 reply.
        if (buffers.parser.parse(buffers.padded).get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
        // found[i] holds the text last seen for keys_[i] and stays empty until that key appears.
        std::vector<std::optional<std::string_view>> found(keys_.size());
        // Only the object's direct members are walked, so a wanted key nested in another member is
        // never seen.
        for (const simdjson::dom::key_value_pair member : object)
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                if (member.key != keys_[i]) continue;
                std::string_view text;
                // A later duplicate overrides an earlier one: {"otp":"1","otp":2} ends with otp
                // unset, and the record is refused. The views point into the parser's memory and
                // are copied into strings below before the next parse.
                if (member.value.get_string().get(text) == simdjson::SUCCESS) found[i] = text;
                else found[i].reset();
            }
        std::vector<std::string> values;
        values.reserve(found.size());
        for (const auto& text : found) {
            // One wanted key that is missing, or last given as a non-text, refuses the whole
            // record.
            if (!text) return std::nullopt;
            values.emplace_back(*text);
        }
        return Fields(keys_, std::move(values));
    }

    const std::vector<const char*>& keys_;
};

// A number member of the configuration that `T` holds (a whole number's fraction dropped), or
// the fallback.
template <class T>
T numberOf(const Value& c, const char* key, T fallback) {
    // Anything that is neither an integer nor a double, including an absent member, gives the
    // fallback.
    const Value& v = c.get(key);
    if (!v.isInt() && !v.isDouble()) return fallback;
    const double number = v.doubleValue();
    if constexpr (std::is_integral_v<T>) {
        // For integer T, a value out of T's range gives the fallback, and so does NaN, which fails
        // both comparisons. In range, the cast truncates toward zero, so 2.9 becomes 2.
        if (!(number >= static_cast<double>(std::numeric_limits<T>::min()) &&
              number <= static_cast<double>(std::numeric_limits<T>::max())))
            return fallback;
    }
    return static_cast<T>(number);
}

}  // namespace

// Describes the members a configuration may carry: each one's kind and, for numbers, its allowed
// range. "users[]" names an entry of the users list, and "users[].x" a member of that entry.
std::span<const platform::foundation::SettingMember> AccountService::configurationMembers() {
    using Kind = platform::foundation::SettingKind;
    // Seconds on the injectable clock: under a second nothing can be done in time; a year is
    // longer than any of these is meant to last.
    constexpr double kSecond = 1, kYear = 365 * 86400.0;
    // Static storage, so the span returned below stays valid for the program's life.
    static constexpr platform::foundation::SettingMember kMembers[] = {
        {"pki_directory", Kind::Text},
        {"admin_secret", Kind::Text},
        {"remote_auth_origin", Kind::Text},
        {"remote_auth_host", Kind::Text},
        {"client_id", Kind::Text},
        {"client_secret", Kind::Text},
        {"users", Kind::List},
        {"users[]", Kind::Section},
        {"users[].user_name", Kind::Text},
        {"users[].password", Kind::Text},
        {"users[].user_id", Kind::Text},
        {"users[].email", Kind::Text},
        {"users[].phone", Kind::Text},
        {"users[].auth_changed", Kind::WholeNumber, 0, 1},  // 0: the first log-in's password change
        {"token_lifetime", Kind::Number, kSecond, kYear},
        {"code_lifetime", Kind::Number, kSecond, kYear},
        {"lockout_seconds", Kind::Number, kSecond, kYear},
        {"code_window_seconds", Kind::Number, kSecond, kYear},
        {"code_cool_off_seconds", Kind::Number, kSecond, kYear},
        {"max_password_attempts", Kind::WholeNumber, 1, 1000},
        {"max_code_attempts", Kind::WholeNumber, 1, 1000},
        {"max_codes_per_window", Kind::WholeNumber, 1, 1000},
        {"max_wrong_codes_per_window", Kind::WholeNumber, 1, 1000},
        // PBKDF2 rounds of a password digest: the store takes no fewer than 1,000; a million
        // already makes each log-in wait for its digest.
        {"password_iterations", Kind::WholeNumber, 1000, 1000000},
    };
    return kMembers;
}

std::string operationName(Operation operation) { return operationNames().nameOf(operation); }
// An unknown name gives nullopt.
std::optional<Operation> operationFromName(const std::string& name) { return operationNames().find(name); }

// A scripted reply that is a 200 with the triple as its JSON body, used the given number of times.
ScriptedReply ScriptedReply::withTriple(Triple triple, int times) {
    return withStatus(200, tripleJson(triple).dump(), "application/json", times);
}

// ---------------------------------------------------------------------------------------------

struct AccountService::Impl {
    // What an operation answers: the serialised reply record and its error code (for the log).
    struct Answer {
        // The log's error code is read from the record's errorCode member, and is empty when there
        // is none.
        Answer(const json& record) : body(record.dump()), errorCode(stringMember(record, "errorCode")) {}
        Answer(std::string b, std::string code) : body(std::move(b)), errorCode(std::move(code)) {}
        std::string body;
        std::string errorCode;
    };
    // One operation: the keys its body record must carry (all texts) and its handling.
    struct Route {
        Operation operation;
        std::vector<const char*> keys;
        Answer (Impl::*handle)(const Fields& fields);
        // Initialised from operation, which is declared just above and so is already set in
        // declaration order.
        std::string word = operationName(operation);  // the path word after kBasePath
    };
    // A parameter's reply as last built, and the store's count of changes it was built at.
    struct CachedParam {
        // A fresh entry has version 0 and no answer until paramCache stores one.
        std::uint64_t version = 0;
        std::optional<Answer> answer;
    };
    // Parameters by code and type, found by the texts of a request without copying them.
    struct ParamKeyOrder {
        using is_transparent = void;
        using View = std::pair<std::string_view, std::string_view>;
        // With is_transparent, the map's find accepts a pair of string_views, so a request's code
        // and type are looked up without being copied into strings. Both key forms compare as
        // pairs of views, so they order alike.
        static View view(const std::pair<std::string, std::string>& key) { return {key.first, key.second}; }
        static View view(const View& key) { return key; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const { return view(a) < view(b); }
    };
    // One administration call: method, path pattern under kAdminPath, handling.
    struct AdminRoute {
        const char* method;
        // Matched with regex_match against the whole rest of the path, so "codes/a/b" does not
        // match "codes/([^/]+)".
        std::regex pattern;
        HttpReply (Impl::*handle)(const HttpCall& call);
    };

    ServiceOptions options;
    AccountStore store;
    std::string adminSecret;

    // References into the owning AccountService, passed in at construction; they must outlive this
    // Impl.
    ScriptBook<Operation>& scripts;
    RequestLog<Operation>& recorded;

    // Guards paramReplies only; the store is called without it.
    common::AdaptiveMutex paramRepliesMutex;
    std::map<std::pair<std::string, std::string>, CachedParam, ParamKeyOrder> paramReplies;

    // Each limit comes from the configuration or keeps the store's default. Counts are raised to
    // at least 1, the window and cool-off to at least 1 second, and iterations to at least 1000,
    // so max_codes_per_window 0 becomes 1 and password_iterations 500 becomes 1000. The lifetimes
    // and lockout are not raised.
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

    Impl(ServiceOptions o, ScriptBook<Operation>& s, RequestLog<Operation>& r)
        : options(std::move(o)), store(limitsFrom(options.configuration)), scripts(s), recorded(r) {
        // With a data directory, the store writes its sent messages to sent-messages.log in it.
        if (!options.dataDirectory.empty()) store.setMessageFile(options.dataDirectory + "/sent-messages.log");
        const Value& c = options.configuration;
        adminSecret = c.get("admin_secret").stringValue().value_or("");
        std::string origin = c.get("remote_auth_origin").stringValue().value_or("");
        if (origin.empty()) {
            std::string host = c.get("remote_auth_host").stringValue().value_or("");
            if (!host.empty()) origin = "https://" + host;
        }
        std::string clientId = c.get("client_id").stringValue().value_or("");
        std::string clientSecret = c.get("client_secret").stringValue().value_or("");
        // The parameter is set only when origin, client id and client secret are all non-empty.
        // Its value joins them with semicolons: origin, then secret, then id.
        if (!origin.empty() && !clientId.empty() && !clientSecret.empty())
            store.setParam(ParamEntry{"NIMBREL_SEVER_PUBLIC_CODE", "NIMBREL_SEVER_PUBLIC_TYPE", 1,
                                      "Remote authorisation service", origin + ";" + clientSecret + ";" + clientId, 1});
        if (c.get("users").isArray())
            for (const auto& u : c.get("users").array()) {
                AccountSpec spec;
                spec.userName = u.get("user_name").stringValue().value_or("");
                spec.password = u.get("password").stringValue().value_or("");
                // A user entry without a name or a password is skipped without error.
                if (spec.userName.empty() || spec.password.empty()) continue;
                spec.userId = u.get("user_id").stringValue().value_or("");
                spec.email = u.get("email").stringValue().value_or("");
                spec.phone = u.get("phone").stringValue().value_or("");
                // auth_changed defaults to 1 when absent or not an integer; 0 asks for a password
                // change at the first log-in.
                spec.authChanged = u.get("auth_changed").isInt() ? static_cast<int>(u.get("auth_changed").integerValue()) : 1;
                store.addAccount(spec);
            }
    }

    // The keys listed here are exactly what RecordReader demands as texts. The table is static, so
    // the Fields that refer to these keys stay valid.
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

    // The reply of a known parameter stays the same until a parameter or the flags change, so it
    // is built once per change.
    Answer paramCache(const Fields& f) {
        // The version is read before the lookup. A reply built below then reflects the store at
        // this version or later, and a change made meanwhile tags it older, so it misses next
        // time.
        const std::uint64_t version = store.paramsVersion();
        const std::string &code = f.at("paramCode"), &type = f.at("paramType");
        {
            std::lock_guard lock(paramRepliesMutex);
            auto it = paramReplies.find(ParamKeyOrder::View{code, type});
            // A hit returns a copy of the cached answer.
            if (it != paramReplies.end() && it->second.version == version) return *it->second.answer;
        }
        // Built outside the lock, so store reads do not hold up other lookups. An unknown
        // parameter gets the unknown-parameter triple and is not cached.
        std::optional<json> record = paramRecord(code, type);
        if (!record) return tripleJson(Triples::unknownParameter());
        Answer answer(*record);
        std::lock_guard lock(paramRepliesMutex);
        // Built from the store as it was at `version` or later: a later change makes it miss.
        CachedParam& entry = paramReplies[{code, type}];
        // An entry already built at a newer version is kept. If thread A read version 5 and thread
        // B stored at 6, A leaves B's entry in place.
        if (!entry.answer || entry.version <= version) entry = CachedParam{version, answer};
        return answer;
    }

    // A success triple with the parameter's record and the store's three cache flags, or nullopt
    // when the store has no such code and type.
    std::optional<json> paramRecord(const std::string& code, const std::string& type) {
        auto entry = store.param(code, type);
        if (!entry) return std::nullopt;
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

    Answer authentication(const Fields& f) {
        auto outcome = store.login(f.at("userName"), f.at("password"));
        json reply = tripleJson(outcome.triple);
        // A token and the authChanged flag are added only on a successful log-in.
        if (outcome.triple.ok()) {
            reply["authChanged"] = outcome.authChanged;
            reply["tokenId"] = outcome.tokenId;
        }
        return reply;
    }

    Answer forgotPassword(const Fields& f) { return tripleJson(store.forgotPassword(f.at("userName"))); }

    Answer profile(const Fields& f) {
        auto outcome = store.profile(f.at("tokenId"));
        json reply = tripleJson(outcome.triple);
        if (outcome.triple.ok()) {
            reply["userId"] = outcome.profile.userId;
            reply["phone"] = outcome.profile.phone;
            reply["email"] = outcome.profile.email;
        }
        return reply;
    }

    Answer changePassword(const Fields& f) {
        auto outcome = store.changePassword(f.at("tokenId"), f.at("password"), f.at("newPassword"),
                                            f.at("confirmNewPassword"), f.at("otp"));
        json reply = tripleJson(outcome.triple);
        // A successful change replies with the token from the outcome.
        if (outcome.triple.ok()) reply["tokenId"] = outcome.tokenId;
        return reply;
    }

    Answer sendOtp(const Fields& f) { return tripleJson(store.sendChangePasswordCode(f.at("tokenId"), f.at("typeFor"))); }

    Answer setPassword(const Fields& f) {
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

    HttpReply handle(const std::shared_ptr<HttpCall>& shared) {
        // Operation routes are tried first, then administration calls; anything else is recorded
        // as unrouted and answered 404.
        HttpCall& call = *shared;
        static const std::string base = kBasePath, admin = kAdminPath;
        // The rest of the path after the base must equal the route word exactly: base +
        // "nimbrelSendOtp" matches, while base + "nimbrelSendOtp/x" falls through to the 404.
        if (call.method == "POST" && startsWith(call.path, base))
            for (const Route& route : routes())
                if (call.path.compare(base.size(), std::string::npos, route.word) == 0) return dispatch(route, call);
        if (startsWith(call.path, admin)) {
            const std::string rest = call.path.substr(admin.size());
            for (const AdminRoute& route : adminRoutes()) {
                std::smatch m;
                if (call.method != route.method || !std::regex_match(rest, m, route.pattern)) continue;
                // Only the groups, from group 1 on, are kept; adminCodes reads the first.
                call.captures.assign(m.begin() + 1, m.end());
                // Recorded before the secret is checked, so refused administration calls are
                // recorded too.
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
        std::optional<common::ScriptedReply> afterHandling;  // the service has no Handled scripts
        // When a script for this operation applies, it answers before the body is read, so even an
        // invalid body gets the scripted reply.
        if (auto scripted = scripts.answer(route.operation, call.reusedConnection, false, afterHandling)) {
            log(call, scripted->status);
            return *scripted;
        }
        // A fresh reader per request is cheap, because the parser and buffers it uses belong to
        // the thread.
        const std::optional<Fields> fields = RecordReader(route.keys).read(call.body);
        if (!fields) {
            log(call, 400, Triples::invalidRequest().errorCode);
            return jsonReply(400, tripleJson(Triples::invalidRequest()));
        }
        Answer answer = (this->*route.handle)(*fields);
        log(call, 200, answer.errorCode);
        return HttpReply::withJson(200, std::move(answer.body));
    }

    // --- recording, scripting, logging ---

    void record(Operation op, const HttpCall& call) { recorded.add(op, call, op != Operation::Unrouted); }

    // Written into a line kept by the worker, so that a request's line costs no allocation.
    void log(const HttpCall& call, int status, const std::string& code = {}) const {
        if (!options.log) return;
        thread_local std::string line;
        line.clear();
        char digits[12];
        // Twelve characters hold any int in decimal, sign included; end marks where the digits
        // stop.
        const auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
        line.append(call.method).append(" ").append(call.path).append(" ").append(digits, end);
        if (!code.empty()) line.append(" ").append(code);
        options.log(line);
        // A worker that logged a long path does not keep its buffer.
        if (line.capacity() > 4096) std::string().swap(line);
    }

    // --- administration ---

    bool adminAllowed(const HttpCall& call) const {
        // A missing header is compared as an empty text.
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
        // An unknown user gives 404. Otherwise the object has a member for each purpose that has
        // an outstanding code, and is empty when none has.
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
        // Problems met while reading members are collected by JsonMembers and checked once, after
        // every member has been read.
        auto body = JsonMembers::parse(call.body);
        if (!body) return invalidAdminRequest("The body is not a JSON object");
        AccountSpec spec;
        spec.userName = body->text("user_name");
        spec.password = body->text("password");
        spec.userId = body->text("user_id");
        spec.email = body->text("email");
        spec.phone = body->text("phone");
        // auth_changed defaults to 1 and must be 0 or 1.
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
        std::optional<common::ScriptedReply> r;
        // Kind "triple" builds a triple reply, with type defaulting to "ERROR" and times bounded
        // to ±1,000,000; any other kind is read by ScriptedReply::fromMembers.
        if (body->text("kind") == "triple")
            r = ScriptedReply::withTriple(Triple{body->text("type", "ERROR"), body->text("error_code"), body->text("description")},
                                          static_cast<int>(body->whole("times", 1, -1000000, 1000000)));
        else r = common::ScriptedReply::fromMembers(*body);
        // An operation that is unknown, Admin or Unrouted is a problem, so reaching scripts.add
        // means op names a real route.
        if (body->ok() && (!op || *op == Operation::Admin || *op == Operation::Unrouted)) body->problem("unknown operation");
        // Returns 400 with the first problem found, or when no reply could be built.
        if (!body->ok() || !r) return invalidAdminRequest(body->problem());
        scripts.add(*op, *r);
        return jsonReply(200, json::object());
    }
};

// ---------------------------------------------------------------------------------------------

AccountService::AccountService(ServiceOptions options)
    : StandInService(options, serverLimits(options),
                     [this](const std::shared_ptr<HttpCall>& call) { return impl_->handle(call); }, &serverRefusal,
                     options.maxRecordedRequests),
      impl_(std::make_unique<Impl>(std::move(options), scripts_, log_)) {}

// The server is stopped before impl_ is destroyed, since the server's handler calls into impl_.
AccountService::~AccountService() { stop(); }

bool AccountService::start(std::string* error) { return startServer(error); }
void AccountService::stop() { stopServer(); }
// The origin the server listens on, followed by the operations' base path.
std::string AccountService::baseURL() const { return origin() + kBasePath; }

AccountStore& AccountService::store() { return impl_->store; }

}  // namespace services::account
