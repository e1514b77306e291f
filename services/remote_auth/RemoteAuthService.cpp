#include "services/remote_auth/RemoteAuthService.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JSONSerialization.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/AuthorisationXml.h"
#include "services/remote_auth/DeviceCertificateAuthority.h"
#include "services/remote_auth/SignatureVerifier.h"

namespace services::remote_auth {

using nlohmann::json;
using platform::foundation::Base64;
using platform::foundation::Bytes;
using platform::foundation::Clock;
using platform::foundation::Value;

// ---------------------------------------------------------------------------------------------
// Small pieces

namespace {

const std::vector<std::pair<Endpoint, const char*>>& endpointNames() {
    static const std::vector<std::pair<Endpoint, const char*>> names{
        {Endpoint::Authenticate, "authenticate"}, {Endpoint::About, "about"}, {Endpoint::Enrol, "enrol"},
        {Endpoint::OtpVerify, "otp_verify"}, {Endpoint::QrCodeVerify, "qrcode"},
        {Endpoint::DeviceSettings, "device_settings"}, {Endpoint::RegisteredDevices, "devices"},
        {Endpoint::DeleteDevice, "delete_device"}, {Endpoint::Certificate, "certificate"},
        {Endpoint::PendingRequest, "pending_request"}, {Endpoint::SignedResult, "signed_result"},
        {Endpoint::CancelRequest, "cancel_request"}, {Endpoint::PushRegister, "push_register"},
        {Endpoint::PushDelete, "push_delete"}, {Endpoint::Revoke, "revoke"}, {Endpoint::UserProfile, "user_profile"},
        {Endpoint::Admin, "admin"}, {Endpoint::Unrouted, "unrouted"}};
    return names;
}

double now() { return Clock::currentDate().sinceReferenceDate; }

std::string randomToken(std::size_t bytes = 32) {
    Bytes raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    std::string b64 = Base64::encode(raw);
    std::string out;
    for (char c : b64) {
        if (c == '+') out.push_back('-');
        else if (c == '/') out.push_back('_');
        else if (c != '=') out.push_back(c);
    }
    return out;
}

std::string randomDigits(int count) {
    std::string out;
    while (static_cast<int>(out.size()) < count) {
        unsigned char b = 0;
        RAND_bytes(&b, 1);
        if (b < 250) out.push_back(static_cast<char>('0' + b % 10));
    }
    return out;
}

std::string sha256Hex(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

bool secretsEqual(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::string ha = sha256Hex(a), hb = sha256Hex(b);
    return CRYPTO_memcmp(ha.data(), hb.data(), ha.size()) == 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string formDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out.push_back(' ');
        else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else out.push_back(s[i]);
    }
    return out;
}

std::map<std::string, std::string> parseForm(const std::string& body) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        std::size_t amp = body.find('&', pos);
        std::string pair = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            std::string key = formDecode(pair.substr(0, eq));
            std::string value = eq == std::string::npos ? std::string() : formDecode(pair.substr(eq + 1));
            out.emplace(key, value);
        }
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out;
}

// The grant fields of a token request: a form body, or (as some clients send it) a JSON object.
std::map<std::string, std::string> grantFields(const httplib::Request& req) {
    std::size_t first = req.body.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && req.body[first] == '{') {
        std::map<std::string, std::string> out;
        json j = json::parse(req.body, nullptr, false);
        if (j.is_object())
            for (auto& [k, v] : j.items())
                if (v.is_string()) out[k] = v.get<std::string>();
        return out;
    }
    return parseForm(req.body);
}

std::optional<json> jsonBody(const httplib::Request& req) {
    json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

std::string stringMember(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool truthy(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) return Value(it->get<std::string>()).boolValue();
    return false;
}

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& code, const std::string& description) {
    sendJson(res, status, json{{"error", code}, {"error_description", description}, {"Message", description}});
}

void sendUnauthorized(httplib::Response& res) {
    res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
    sendError(res, 401, "invalid_token", "The access token is invalid or has expired");
}

json valueToJson(const Value& v) {
    auto j = platform::foundation::JSONSerialization::toJson(v);
    return j ? *j : json(nullptr);
}

// Numeric, component by component ("6.10" is newer than "6.9").
int compareVersions(const std::string& a, const std::string& b) {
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

}  // namespace

std::string endpointName(Endpoint endpoint) {
    for (const auto& [e, n] : endpointNames())
        if (e == endpoint) return n;
    return "unknown";
}

std::optional<Endpoint> endpointFromName(const std::string& name) {
    for (const auto& [e, n] : endpointNames())
        if (name == n) return e;
    return std::nullopt;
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

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return v;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// State and handlers

struct RemoteAuthService::Impl {
    struct TokenRecord {
        enum class Kind { Client, User, Refresh };
        Kind kind = Kind::Client;
        std::string clientId;
        std::string userId;
        double expiry = 0;
    };
    struct Codes {
        OneTimeCodes codes;
        double expiry = 0;
    };

    ServiceOptions options;
    mutable std::mutex mutex;
    std::map<std::string, std::string> clients;  // id -> secret
    std::optional<std::string> version = std::string("6.5");
    bool announce = true;
    double accessLifetime = 3600, refreshLifetime = 86400, clientLifetime = 3600, otpLifetime = 300;
    std::string adminSecret;
    std::map<std::string, UserAccount> users;
    std::map<std::string, TokenRecord> tokens;  // by SHA-256 of the token
    std::map<std::string, Codes> codes;
    std::map<std::string, RegisteredDevice> devices;  // by device id
    std::map<std::int64_t, AuthorisationRequest> requests;
    std::int64_t nextTransactionId = 1001;
    std::map<std::string, std::set<std::string>> push;  // user -> tokens
    std::map<Endpoint, std::deque<ScriptedReply>> scripts;
    std::vector<RecordedRequest> recorded;

    std::condition_variable holdCv;
    std::size_t held = 0;
    std::uint64_t holdGeneration = 0;
    bool stopping = false;

    struct Route {
        std::string method;
        std::regex pattern;
    };
    std::vector<Route> routes;  // written before the server starts, read-only afterwards

    DeviceCertificateAuthority ca;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    bool running = false;

    explicit Impl(ServiceOptions o) : options(std::move(o)) { configure(options.configuration); }

    void configure(const Value& c) {
        std::string sdkId = c.get("sdk_client_id").stringValue().value_or("Xkikyd-Lmiupw");
        std::string sdkSecret = c.get("sdk_client_secret").stringValue().value_or("");
        if (!sdkSecret.empty()) clients[sdkId] = sdkSecret;
        std::string hostId = c.get("host_client_id").stringValue().value_or("");
        std::string hostSecret = c.get("host_client_secret").stringValue().value_or("");
        if (!hostId.empty() && !hostSecret.empty()) clients[hostId] = hostSecret;
        if (c.get("clients").isArray())
            for (const auto& e : c.get("clients").array()) {
                auto id = e.get("client_id").stringValue(), secret = e.get("client_secret").stringValue();
                if (id && secret && !id->empty() && !secret->empty()) clients[*id] = *secret;
            }
        adminSecret = c.get("admin_secret").stringValue().value_or("");
        if (c.get("version").isNull()) version.reset();
        else if (auto v = c.get("version").stringValue()) version = *v;
        if (c.get("authentication_methods").isBool()) announce = c.get("authentication_methods").boolValue();
        auto number = [&](const char* key, double& target) {
            if (c.get(key).isNumber()) target = c.get(key).doubleValue();
        };
        number("access_token_lifetime", accessLifetime);
        number("refresh_token_lifetime", refreshLifetime);
        number("client_token_lifetime", clientLifetime);
        number("otp_lifetime", otpLifetime);
        if (c.get("users").isArray())
            for (const auto& u : c.get("users").array()) {
                UserAccount a;
                a.userId = u.get("user_id").stringValue().value_or("");
                if (a.userId.empty()) continue;
                a.name = u.get("name").stringValue().value_or("");
                a.email = u.get("email").stringValue().value_or("");
                a.phone = u.get("phone").stringValue().value_or("");
                a.authType = u.get("auth_type").stringValue().value_or(a.authType);
                if (!u.get("device_key_type").isAbsent()) a.deviceKeyType = u.get("device_key_type");
                if (!u.get("device_key_size").isAbsent()) a.deviceKeySize = u.get("device_key_size");
                if (!u.get("secure_element_required").isAbsent()) a.secureElementRequired = u.get("secure_element_required");
                if (!u.get("biometric_required").isAbsent()) a.biometricRequired = u.get("biometric_required");
                users[a.userId] = a;
            }
    }

    // --- tokens (callers hold the mutex) ---
    std::string addToken(TokenRecord::Kind kind, const std::string& clientId, const std::string& userId, double lifetime) {
        std::string token = randomToken();
        tokens[sha256Hex(token)] = TokenRecord{kind, clientId, userId, now() + lifetime};
        return token;
    }

    TokenGrant userGrant(const std::string& userId, const std::string& clientId) {
        TokenGrant g;
        g.accessToken = addToken(TokenRecord::Kind::User, clientId, userId, accessLifetime);
        g.refreshToken = addToken(TokenRecord::Kind::Refresh, clientId, userId, refreshLifetime);
        g.expiresIn = static_cast<std::int64_t>(accessLifetime);
        return g;
    }

    static json grantJson(const TokenGrant& g) {
        return json{{"access_token", g.accessToken}, {"refresh_token", g.refreshToken},
                    {"expires_in", g.expiresIn}, {"token_type", "Bearer"}};
    }

    std::optional<TokenRecord> bearer(const httplib::Request& req, TokenRecord::Kind kind) {
        std::string header = req.get_header_value("Authorization");
        if (header.size() < 8 || strncasecmp(header.c_str(), "Bearer ", 7) != 0) return std::nullopt;
        std::string token = header.substr(7);
        while (!token.empty() && token.front() == ' ') token.erase(token.begin());
        while (!token.empty() && token.back() == ' ') token.pop_back();
        if (token.empty()) return std::nullopt;
        std::lock_guard lock(mutex);
        auto it = tokens.find(sha256Hex(token));
        if (it == tokens.end() || it->second.kind != kind || it->second.expiry <= now()) return std::nullopt;
        return it->second;
    }

    bool clientValid(const std::string& id, const std::string& secret) {
        auto it = clients.find(id);
        return it != clients.end() && secretsEqual(it->second, secret);
    }

    // --- scripting ---
    std::optional<ScriptedReply> takeScript(Endpoint e) {
        std::lock_guard lock(mutex);
        auto it = scripts.find(e);
        if (it == scripts.end() || it->second.empty()) return std::nullopt;
        ScriptedReply r = it->second.front();
        if (r.times > 0) {
            if (--it->second.front().times == 0) it->second.pop_front();
        }
        return r;
    }

    // Waits until the holds are released; false when the service stops first.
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

    void record(Endpoint e, const httplib::Request& req) {
        RecordedRequest r;
        r.endpoint = e;
        r.method = req.method;
        r.path = req.target.empty() ? req.path : req.target;
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;
        std::lock_guard lock(mutex);
        recorded.push_back(std::move(r));
    }

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    void dispatch(Endpoint e, const httplib::Request& req, httplib::Response& res, const Handler& handler) {
        record(e, req);
        if (auto s = takeScript(e)) {
            switch (s->kind) {
                case ScriptedReply::Kind::Drop: dropConnection(req, res); return;
                case ScriptedReply::Kind::Hold:
                    if (!waitForRelease()) {
                        dropConnection(req, res);
                        return;
                    }
                    break;
                case ScriptedReply::Kind::Delay:
                    std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(s->delaySeconds, 0.0, 30.0)));
                    break;
                case ScriptedReply::Kind::Unauthorized: sendUnauthorized(res); return;
                case ScriptedReply::Kind::Status:
                    for (const auto& [name, value] : s->headers) res.set_header(name, value);
                    res.status = s->status;
                    res.set_content(s->body, s->contentType);
                    return;
            }
        }
        try {
            handler(req, res);
        } catch (const std::exception&) {
            sendError(res, 500, "server_error", "The service failed to handle the request");
        }
    }

    // --- operations ---

    void authenticate(const httplib::Request& req, httplib::Response& res) {
        auto f = grantFields(req);
        const std::string grant = f["grant_type"];
        std::lock_guard lock(mutex);
        if (!clientValid(f["client_id"], f["client_secret"])) {
            sendError(res, 401, "invalid_client", "Client authentication failed");
            return;
        }
        if (grant == "client_credentials") {
            std::string token = addToken(TokenRecord::Kind::Client, f["client_id"], "", clientLifetime);
            sendJson(res, 200, json{{"access_token", token}, {"token_type", "Bearer"},
                                    {"expires_in", static_cast<std::int64_t>(clientLifetime)}});
        } else if (grant == "refresh_token") {
            auto it = tokens.find(sha256Hex(f["refresh_token"]));
            if (f["refresh_token"].empty() || it == tokens.end() || it->second.kind != TokenRecord::Kind::Refresh ||
                it->second.expiry <= now()) {
                sendError(res, 400, "invalid_grant", "The refresh token is invalid or has expired");
                return;
            }
            std::string userId = it->second.userId;
            tokens.erase(it);  // refresh tokens are used once
            sendJson(res, 200, grantJson(userGrant(userId, f["client_id"])));
        } else if (grant == "password") {
            const std::string userId = f["username"], password = f["password"];
            auto c = codes.find(userId);
            std::size_t colon = password.find(':');
            bool ok = users.count(userId) && c != codes.end() && c->second.expiry > now() && colon != std::string::npos &&
                      secretsEqual(c->second.codes.email, password.substr(0, colon)) &&
                      secretsEqual(c->second.codes.sms, password.substr(colon + 1));
            if (!ok) {
                sendError(res, 400, "invalid_grant", "The one-time code is not valid");
                return;
            }
            codes.erase(c);
            sendJson(res, 200, grantJson(userGrant(userId, f["client_id"])));
        } else {
            sendError(res, 400, "unsupported_grant_type", "The grant type is not supported");
        }
    }

    void revoke(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        auto f = grantFields(req);
        std::lock_guard lock(mutex);
        auto it = tokens.find(sha256Hex(f["token"]));
        if (!f["token"].empty() && it != tokens.end() && it->second.userId == token->userId) tokens.erase(it);
        sendJson(res, 200, json::object());  // revoking an unknown token is not an error
    }

    void userProfile(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        std::lock_guard lock(mutex);
        auto u = users.find(token->userId);
        if (u == users.end()) return sendError(res, 404, "user_not_found", "The user is not known");
        sendJson(res, 200, json{{"user_id", u->second.userId}, {"user_name", u->second.name},
                                {"user_email", u->second.email}, {"user_mobile", u->second.phone}});
    }

    void about(const httplib::Request& req, httplib::Response& res) {
        if (!bearer(req, TokenRecord::Kind::Client)) return sendUnauthorized(res);
        std::lock_guard lock(mutex);
        json reply{{"name", "KLNX remote authorisation"}};
        if (version) reply["version"] = *version;
        sendJson(res, 200, reply);
    }

    void enrol(const httplib::Request& req, httplib::Response& res) {
        if (!bearer(req, TokenRecord::Kind::Client)) return sendUnauthorized(res);
        auto body = jsonBody(req);
        if (!body) return sendError(res, 400, "invalid_request", "The request body is not a JSON object");
        std::string userId = stringMember(*body, "user_id");
        std::lock_guard lock(mutex);
        auto u = users.find(userId);
        if (u == users.end()) return sendError(res, 404, "user_not_found", "The user is not known");
        const UserAccount& user = u->second;
        Codes issued;
        issued.expiry = now() + otpLifetime;
        if (!announce) {
            issued.codes.sms = randomDigits(6);
            issued.codes.email = randomDigits(6);
            codes[userId] = issued;
            sendJson(res, 200, json{{"user_email", user.email}, {"user_phone", user.phone}});
            return;
        }
        res.set_header("authentication_methods", "true");
        json reply;
        if (user.authType == "NO_AUTHENTICATION") {
            reply = json{{"auth_type", "NO_AUTHENTICATION"}, {"token_info", grantJson(userGrant(userId, ""))}};
            sendJson(res, 200, reply);
            return;
        }
        if (user.authType == "QR_CODE") {
            issued.codes.qrCode = "KLNX-QR-" + randomToken(18);
            codes[userId] = issued;
            sendJson(res, 200, json{{"auth_type", "QR_CODE"}});
            return;
        }
        json info = json::array();
        if (user.authType == "SMS_OTP" || user.authType == "SMS_EMAIL_OTP") {
            issued.codes.sms = randomDigits(6);
            info.push_back(json{{"otp_type", "SMS_OTP"}, {"sent_to", user.phone}});
        }
        if (user.authType == "EMAIL_OTP" || user.authType == "SMS_EMAIL_OTP") {
            issued.codes.email = randomDigits(6);
            info.push_back(json{{"otp_type", "EMAIL_OTP"}, {"sent_to", user.email}});
        }
        codes[userId] = issued;
        sendJson(res, 200, json{{"auth_type", "OTP"}, {"otp_info", info}});
    }

    void otpVerify(const httplib::Request& req, httplib::Response& res) {
        if (!bearer(req, TokenRecord::Kind::Client)) return sendUnauthorized(res);
        auto body = jsonBody(req);
        if (!body) return sendError(res, 400, "invalid_request", "The request body is not a JSON object");
        std::string userId = stringMember(*body, "user_id");
        std::string sms, email;
        if (body->contains("otp_info") && (*body)["otp_info"].is_array())
            for (const auto& e : (*body)["otp_info"]) {
                if (!e.is_object()) continue;
                std::string type = stringMember(e, "otp_type"), otp = stringMember(e, "otp");
                if (type == "SMS_OTP") sms = otp;
                else if (type == "EMAIL_OTP") email = otp;
            }
        std::lock_guard lock(mutex);
        auto u = users.find(userId);
        auto c = codes.find(userId);
        bool ok = u != users.end() && c != codes.end() && c->second.expiry > now();
        if (ok) {
            const std::string& type = u->second.authType;
            bool needSms = type == "SMS_OTP" || type == "SMS_EMAIL_OTP";
            bool needEmail = type == "EMAIL_OTP" || type == "SMS_EMAIL_OTP";
            ok = (needSms || needEmail) && (!needSms || secretsEqual(c->second.codes.sms, sms)) &&
                 (!needEmail || secretsEqual(c->second.codes.email, email));
        }
        if (!ok) return sendError(res, 400, "invalid_otp", "The one-time code is not valid");
        codes.erase(c);
        sendJson(res, 200, grantJson(userGrant(userId, "")));
    }

    void qrVerify(const httplib::Request& req, httplib::Response& res) {
        if (!bearer(req, TokenRecord::Kind::Client)) return sendUnauthorized(res);
        auto body = jsonBody(req);
        if (!body) return sendError(res, 400, "invalid_request", "The request body is not a JSON object");
        std::string userId = stringMember(*body, "user_id");
        std::lock_guard lock(mutex);
        auto c = codes.find(userId);
        if (!users.count(userId) || c == codes.end() || c->second.expiry <= now() ||
            !secretsEqual(c->second.codes.qrCode, stringMember(*body, "qr_code")))
            return sendError(res, 400, "invalid_qr_code", "The QR code is not valid");
        codes.erase(c);
        sendJson(res, 200, grantJson(userGrant(userId, "")));
    }

    void deviceSettings(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        std::lock_guard lock(mutex);
        auto u = users.find(token->userId);
        if (u == users.end()) return sendError(res, 404, "user_not_found", "The user is not known");
        sendJson(res, 200, json{{"user_id", u->second.userId}, {"status", "ACTIVE"},
                                {"device_key_type", valueToJson(u->second.deviceKeyType)},
                                {"device_key_size", valueToJson(u->second.deviceKeySize)},
                                {"secure_element_required", valueToJson(u->second.secureElementRequired)},
                                {"biometric_required", valueToJson(u->second.biometricRequired)}});
    }

    void registeredDevices(const httplib::Request& req, httplib::Response& res) {
        if (!bearer(req, TokenRecord::Kind::Client)) return sendUnauthorized(res);
        std::string userId = req.get_param_value("user_id");
        std::lock_guard lock(mutex);
        json list = json::array();
        for (const auto& [id, d] : devices)
            if (d.userId == userId)
                list.push_back(json{{"device_id", d.deviceId}, {"device_name", d.deviceName},
                                    {"secure_element", d.secureElement}, {"biometric", d.biometric}});
        sendJson(res, 200, list);
    }

    void deleteDevice(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        std::string id = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
        std::lock_guard lock(mutex);
        auto d = devices.find(id);
        if (d == devices.end() || d->second.userId != token->userId)
            return sendError(res, 404, "device_not_found", "The device is not registered");
        devices.erase(d);
        sendJson(res, 200, json{{"device_id", id}, {"status", "DELETED"}});
    }

    void certificate(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        auto body = jsonBody(req);
        if (!body) return sendError(res, 400, "invalid_request", "The request body is not a JSON object");
        std::string csr = stringMember(*body, "csr");
        auto device = body->find("device");
        if (csr.empty() || device == body->end() || !device->is_object())
            return sendError(res, 400, "invalid_request", "The registration needs \"csr\" and \"device\"");
        std::string deviceId = stringMember(*device, "device_id");
        if (deviceId.empty()) return sendError(res, 400, "invalid_request", "The device has no \"device_id\"");
        auto der = Base64::decode(csr);
        if (!der) return sendError(res, 400, "invalid_csr", "The certificate request is not Base64");
        std::string why;
        auto issued = ca.issue(*der, Clock::currentDate().unixTime(), &why);
        if (!issued) return sendError(res, 400, "invalid_csr", "The certificate request was refused: " + why);
        std::lock_guard lock(mutex);
        auto existing = devices.find(deviceId);
        if (existing != devices.end() && existing->second.userId != token->userId)
            return sendError(res, 409, "device_conflict", "The device is registered to another user");
        RegisteredDevice d;
        d.deviceId = deviceId;
        d.userId = token->userId;
        d.deviceName = stringMember(*device, "device_name");
        d.secureElement = truthy(*device, "secure_element");
        d.biometric = truthy(*device, "biometric");
        d.publicKey = issued->publicKey;
        d.certificate = issued->certificate;
        devices[deviceId] = d;
        sendJson(res, 200, json{{"device_id", deviceId}, {"certificate", Base64::encode(issued->certificate)}});
    }

    void pendingRequest(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        std::lock_guard lock(mutex);
        for (const auto& [id, r] : requests) {
            if (r.userId != token->userId || r.state != AuthorisationRequest::State::Pending) continue;
            json reply{{"transaction_id", std::to_string(id)}, {"request_id", id}, {"request", Base64::encode(r.xml)}};
            if (r.hashAlgorithm) reply["hash_algorithm"] = *r.hashAlgorithm;
            sendJson(res, 200, reply);
            return;
        }
        sendJson(res, 200, json::object());
    }

    AuthorisationRequest* findRequest(const httplib::Request& req, const std::string& userId, httplib::Response& res) {
        std::string id = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
        std::int64_t n = 0;
        bool numeric = !id.empty() && id.size() < 18 && id.find_first_not_of("0123456789") == std::string::npos;
        if (numeric) n = std::stoll(id);
        auto it = numeric ? requests.find(n) : requests.end();
        if (it == requests.end() || it->second.userId != userId) {
            sendError(res, 404, "request_not_found", "The authorisation request is not known");
            return nullptr;
        }
        if (it->second.state != AuthorisationRequest::State::Pending) {
            sendError(res, 409, "request_answered", "The authorisation request was already answered");
            return nullptr;
        }
        return &it->second;
    }

    void signedResult(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        auto body = jsonBody(req);
        if (!body) return sendError(res, 400, "invalid_request", "The request body is not a JSON object");
        auto decoded = Base64::decode(stringMember(*body, "request"));
        std::string signedXml = decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
        std::lock_guard lock(mutex);
        AuthorisationRequest* r = findRequest(req, token->userId, res);
        if (!r) return;
        if (signedXml.empty() || !AuthorisationXml::isAcceptable(signedXml))
            return sendError(res, 400, "invalid_request", "The signed request is not acceptable XML");
        auto signature = AuthorisationXml::splitSignature(signedXml);
        if (!signature) return sendError(res, 400, "invalid_signature", "The signed request carries no valid Signature element");
        std::string algorithm = r->hashAlgorithm.value_or("SHA256");
        if (signature->digestMethod != algorithm)
            return sendError(res, 400, "invalid_signature", "The digest method does not match the request");
        auto sigBytes = Base64::decode(signature->signatureValue);
        if (!sigBytes) return sendError(res, 400, "invalid_signature", "The signature value is not Base64");

        std::vector<const RegisteredDevice*> candidates;
        auto named = AuthorisationXml::deviceId(signature->unsignedXml);
        if (named && !named->empty()) {
            auto d = devices.find(*named);
            if (d != devices.end() && d->second.userId == token->userId) candidates.push_back(&d->second);
        } else if (r->xml.find("DeviceID") == std::string::npos) {
            for (const auto& [id, d] : devices)
                if (d.userId == token->userId) candidates.push_back(&d);
        }
        bool matched = false;
        for (const RegisteredDevice* d : candidates) {
            std::string expected = AuthorisationXml::fillDeviceId(r->xml, d->deviceId);
            if (expected != signature->unsignedXml) continue;
            matched = true;
            auto digest = SignatureVerifier::digest(algorithm, expected);
            if (!digest) return sendError(res, 400, "invalid_signature", "The digest method is not supported");
            if (SignatureVerifier::verify(d->publicKey, algorithm, *digest, *sigBytes)) {
                r->state = AuthorisationRequest::State::Authorised;
                r->signedXml = signedXml;
                r->deviceId = d->deviceId;
                sendJson(res, 200, json{{"transaction_id", std::to_string(r->transactionId)}, {"status", "AUTHORISED"}});
                return;
            }
        }
        if (!matched)
            return sendError(res, 400, "invalid_request",
                             "The signed request does not match the pending request of a registered device");
        sendError(res, 400, "invalid_signature", "The signature does not verify against the registered device key");
    }

    void cancelRequest(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        std::lock_guard lock(mutex);
        AuthorisationRequest* r = findRequest(req, token->userId, res);
        if (!r) return;
        r->state = AuthorisationRequest::State::Declined;
        sendJson(res, 200, json{{"transaction_id", std::to_string(r->transactionId)}, {"status", "DECLINED"}});
    }

    void pushRegister(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        auto body = jsonBody(req);
        std::string deviceToken = body ? stringMember(*body, "device_token") : std::string();
        if (deviceToken.empty()) return sendError(res, 400, "invalid_request", "The request has no \"device_token\"");
        std::lock_guard lock(mutex);
        push[token->userId].insert(deviceToken);
        sendJson(res, 200, json{{"status", "REGISTERED"}});
    }

    void pushDelete(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req, TokenRecord::Kind::User);
        if (!token) return sendUnauthorized(res);
        std::string deviceToken;
        bool inPath = req.matches.size() > 1;
        {
            std::lock_guard lock(mutex);
            if (inPath && version && compareVersions(*version, "6.3") < 0)
                return sendError(res, 404, "not_found", "The resource is not known");
        }
        if (inPath) deviceToken = req.matches[1];
        else if (auto body = jsonBody(req)) deviceToken = stringMember(*body, "device_token");
        if (deviceToken.empty()) return sendError(res, 400, "invalid_request", "The request names no device token");
        std::lock_guard lock(mutex);
        auto& set = push[token->userId];
        if (!set.erase(deviceToken)) return sendError(res, 404, "token_not_found", "The device token is not registered");
        sendJson(res, 200, json{{"status", "DELETED"}});
    }

    // --- administration over HTTP ---
    bool adminAllowed(const httplib::Request& req, httplib::Response& res) {
        std::string given = req.get_header_value("X-Admin-Secret");
        bool ok;
        {
            std::lock_guard lock(mutex);
            ok = secretsEqual(adminSecret, given);
        }
        if (!ok) sendError(res, 403, "forbidden", "Administration needs the admin secret");
        return ok;
    }
};

// ---------------------------------------------------------------------------------------------

RemoteAuthService::RemoteAuthService(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

RemoteAuthService::~RemoteAuthService() { stop(); }

bool RemoteAuthService::start(std::string* error) {
    Impl& s = *impl_;
    if (s.running) return true;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        s.server.reset();
        return false;
    };
    auto files = pki::TestPki::files(s.options.pkiDirectory);
    if (!pki::TestPki::exists(s.options.pkiDirectory)) return fail("no PKI in " + s.options.pkiDirectory);
    std::string why;
    if (!s.ca.load(files.intermediateCertificate, files.intermediateKey, &why)) return fail(why);

    // A dropped connection must not end the process when the server writes to it afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    std::string chain = files.serverChain, key = files.serverKey;
    s.server = std::make_unique<httplib::SSLServer>([chain, key](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        return SSL_CTX_use_certificate_chain_file(&ctx, chain.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!s.server->is_valid()) return fail("the server certificate chain or key does not load");
    s.server->set_keep_alive_max_count(1);
    s.server->set_keep_alive_timeout(1);
    s.server->new_task_queue = [] { return new httplib::ThreadPool(16); };

    const std::string base = kBasePath;
    auto route = [&](const char* method, const std::string& pattern, Endpoint e,
                     void (Impl::*fn)(const httplib::Request&, httplib::Response&)) {
        Impl* impl = &s;
        auto handler = [impl, e, fn](const httplib::Request& req, httplib::Response& res) {
            impl->dispatch(e, req, res, [impl, fn](const httplib::Request& q, httplib::Response& r) { (impl->*fn)(q, r); });
        };
        std::string m = method;
        s.routes.push_back(Impl::Route{m, std::regex(base + pattern)});
        if (m == "GET") s.server->Get(base + pattern, handler);
        else if (m == "POST") s.server->Post(base + pattern, handler);
        else if (m == "PUT") s.server->Put(base + pattern, handler);
        else if (m == "DELETE") s.server->Delete(base + pattern, handler);
    };
    route("POST", "/v1/authenticate", Endpoint::Authenticate, &Impl::authenticate);
    route("POST", "/v1/authenticate/revoke", Endpoint::Revoke, &Impl::revoke);
    route("GET", "/v1/users/profile", Endpoint::UserProfile, &Impl::userProfile);
    route("GET", "/v1/about", Endpoint::About, &Impl::about);
    route("POST", "/v1/user/enrol", Endpoint::Enrol, &Impl::enrol);
    route("POST", "/v1/authentication/otp/verify", Endpoint::OtpVerify, &Impl::otpVerify);
    route("POST", "/v1/authentication/qrcode", Endpoint::QrCodeVerify, &Impl::qrVerify);
    route("GET", "/v1/users/profile/device/settings", Endpoint::DeviceSettings, &Impl::deviceSettings);
    route("GET", "/v1/authorization/devices", Endpoint::RegisteredDevices, &Impl::registeredDevices);
    route("DELETE", "/v1/authorization/devices/([^/]+)", Endpoint::DeleteDevice, &Impl::deleteDevice);
    route("POST", "/v1/authorization/certificate", Endpoint::Certificate, &Impl::certificate);
    route("GET", "/v1/authorization/request", Endpoint::PendingRequest, &Impl::pendingRequest);
    route("PUT", "/v1/authorization/request/([^/]+)", Endpoint::SignedResult, &Impl::signedResult);
    route("DELETE", "/v1/authorization/request/([^/]+)", Endpoint::CancelRequest, &Impl::cancelRequest);
    route("POST", "/v1/authorization/push/notification", Endpoint::PushRegister, &Impl::pushRegister);
    route("DELETE", "/v1/authorization/push/notification", Endpoint::PushDelete, &Impl::pushDelete);
    route("DELETE", "/v1/authorization/push/notification/(.+)", Endpoint::PushDelete, &Impl::pushDelete);

    // Administration.
    RemoteAuthService* self = this;
    Impl* impl = &s;
    s.server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, 500, "server_error", "The service failed to handle the request");
    });
    s.server->set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response&) {
        bool routed = req.path.rfind(std::string(kBasePath) + "/admin/", 0) == 0;
        for (const auto& r : impl->routes)
            if (!routed && r.method == req.method && std::regex_match(req.path, r.pattern)) routed = true;
        if (!routed) impl->record(Endpoint::Unrouted, req);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.server->Post(base + "/admin/requests", [impl, self](const httplib::Request& req, httplib::Response& res) {
        impl->record(Endpoint::Admin, req);
        if (!impl->adminAllowed(req, res)) return;
        auto body = jsonBody(req);
        if (!body) return sendError(res, 400, "invalid_request", "The request body is not a JSON object");
        PendingRequestSpec spec;
        spec.userId = stringMember(*body, "user_id");
        spec.displayText = stringMember(*body, "display_text");
        if (body->contains("hash_algorithm") && (*body)["hash_algorithm"].is_string())
            spec.hashAlgorithm = (*body)["hash_algorithm"].get<std::string>();
        if (body->contains("xml") && (*body)["xml"].is_string()) spec.xml = (*body)["xml"].get<std::string>();
        if (!self->user(spec.userId)) return sendError(res, 404, "user_not_found", "The user is not known");
        std::int64_t id = self->createPendingRequest(spec);
        if (id == 0) return sendError(res, 400, "invalid_request", "The request XML is not acceptable");
        sendJson(res, 200, json{{"transaction_id", std::to_string(id)}});
    });
    s.server->Get(base + "/admin/requests/([0-9]{1,17})", [impl, self](const httplib::Request& req, httplib::Response& res) {
        impl->record(Endpoint::Admin, req);
        if (!impl->adminAllowed(req, res)) return;
        auto r = self->request(std::stoll(std::string(req.matches[1])));
        if (!r) return sendError(res, 404, "request_not_found", "The authorisation request is not known");
        const char* state = r->state == AuthorisationRequest::State::Pending      ? "PENDING"
                            : r->state == AuthorisationRequest::State::Authorised ? "AUTHORISED"
                                                                                  : "DECLINED";
        sendJson(res, 200, json{{"transaction_id", std::to_string(r->transactionId)}, {"status", state},
                                {"user_id", r->userId}, {"device_id", r->deviceId}});
    });
    s.server->Get(base + "/admin/users/([^/]+)/codes", [impl, self](const httplib::Request& req, httplib::Response& res) {
        impl->record(Endpoint::Admin, req);
        if (!impl->adminAllowed(req, res)) return;
        auto c = self->oneTimeCodes(req.matches[1]);
        if (!c) return sendError(res, 404, "codes_not_found", "No one-time codes are outstanding for the user");
        sendJson(res, 200, json{{"sms_otp", c->sms}, {"email_otp", c->email}, {"qr_code", c->qrCode}});
    });
    s.server->Post(base + "/admin/script", [impl, self](const httplib::Request& req, httplib::Response& res) {
        impl->record(Endpoint::Admin, req);
        if (!impl->adminAllowed(req, res)) return;
        auto body = jsonBody(req);
        auto endpoint = body ? endpointFromName(stringMember(*body, "endpoint")) : std::nullopt;
        if (!endpoint) return sendError(res, 400, "invalid_request", "Unknown endpoint");
        std::string kind = stringMember(*body, "kind");
        ScriptedReply r;
        int times = body->value("times", 1);
        if (kind == "status")
            r = ScriptedReply::withStatus(body->value("status", 500), stringMember(*body, "body"),
                                          body->value("content_type", std::string("application/json")), times);
        else if (kind == "drop") r = ScriptedReply::drop(times);
        else if (kind == "unauthorized") r = ScriptedReply::unauthorized(times);
        else if (kind == "delay") r = ScriptedReply::delay(body->value("seconds", 1.0), times);
        else return sendError(res, 400, "invalid_request", "Unknown kind");
        self->script(*endpoint, r);
        sendJson(res, 200, json::object());
    });
    s.server->Post(base + "/admin/settings", [impl, self](const httplib::Request& req, httplib::Response& res) {
        impl->record(Endpoint::Admin, req);
        if (!impl->adminAllowed(req, res)) return;
        auto body = jsonBody(req);
        if (!body) return sendError(res, 400, "invalid_request", "The request body is not a JSON object");
        if (body->contains("version")) {
            const json& v = (*body)["version"];
            self->setVersion(v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt);
        }
        if (body->contains("authentication_methods") && (*body)["authentication_methods"].is_boolean())
            self->setAnnounceAuthenticationMethods((*body)["authentication_methods"].get<bool>());
        if (body->value("expire_access_tokens", false)) self->expireAccessTokens();
        if (body->value("expire_refresh_tokens", false)) self->expireRefreshTokens();
        if (body->value("clear_scripts", false)) self->clearScripts();
        sendJson(res, 200, json::object());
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

void RemoteAuthService::stop() {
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

bool RemoteAuthService::isRunning() const { return impl_->running; }
int RemoteAuthService::port() const { return impl_->port; }

std::string RemoteAuthService::baseURL() const {
    std::string host = impl_->options.host == "0.0.0.0" ? "127.0.0.1" : impl_->options.host;
    return "https://" + host + ":" + std::to_string(impl_->port) + kBasePath;
}

void RemoteAuthService::addUser(const UserAccount& user) {
    std::lock_guard lock(impl_->mutex);
    impl_->users[user.userId] = user;
}

std::optional<UserAccount> RemoteAuthService::user(const std::string& userId) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->users.find(userId);
    if (it == impl_->users.end()) return std::nullopt;
    return it->second;
}

void RemoteAuthService::addClient(const std::string& clientId, const std::string& clientSecret) {
    std::lock_guard lock(impl_->mutex);
    if (!clientId.empty() && !clientSecret.empty()) impl_->clients[clientId] = clientSecret;
}

void RemoteAuthService::setVersion(std::optional<std::string> version) {
    std::lock_guard lock(impl_->mutex);
    impl_->version = std::move(version);
}

void RemoteAuthService::setAnnounceAuthenticationMethods(bool announce) {
    std::lock_guard lock(impl_->mutex);
    impl_->announce = announce;
}

TokenGrant RemoteAuthService::issueUserTokens(const std::string& userId) {
    std::lock_guard lock(impl_->mutex);
    return impl_->userGrant(userId, "");
}

std::optional<std::string> RemoteAuthService::issueClientToken(const std::string& clientId) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->clients.count(clientId)) return std::nullopt;
    return impl_->addToken(Impl::TokenRecord::Kind::Client, clientId, "", impl_->clientLifetime);
}

void RemoteAuthService::expireAccessTokens() {
    std::lock_guard lock(impl_->mutex);
    double t = now();
    for (auto& [k, r] : impl_->tokens)
        if (r.kind != Impl::TokenRecord::Kind::Refresh) r.expiry = std::min(r.expiry, t);
}

void RemoteAuthService::expireRefreshTokens() {
    std::lock_guard lock(impl_->mutex);
    double t = now();
    for (auto& [k, r] : impl_->tokens)
        if (r.kind == Impl::TokenRecord::Kind::Refresh) r.expiry = std::min(r.expiry, t);
}

std::optional<OneTimeCodes> RemoteAuthService::oneTimeCodes(const std::string& userId) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->codes.find(userId);
    if (it == impl_->codes.end()) return std::nullopt;
    return it->second.codes;
}

void RemoteAuthService::setOneTimeCodes(const std::string& userId, const OneTimeCodes& codes) {
    std::lock_guard lock(impl_->mutex);
    impl_->codes[userId] = Impl::Codes{codes, now() + impl_->otpLifetime};
}

std::int64_t RemoteAuthService::createPendingRequest(const PendingRequestSpec& spec) {
    std::lock_guard lock(impl_->mutex);
    AuthorisationRequest r;
    r.transactionId = impl_->nextTransactionId;
    r.userId = spec.userId;
    r.hashAlgorithm = spec.hashAlgorithm;
    if (spec.xml) {
        if (!AuthorisationXml::isAcceptable(*spec.xml)) return 0;
        r.xml = *spec.xml;
    } else {
        char created[64];
        time_t t = static_cast<time_t>(Clock::currentDate().unixTime());
        struct tm tm {};
        gmtime_r(&t, &tm);
        std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &tm);
        r.xml = AuthorisationXml::build(r.transactionId, spec.userId, spec.displayText, randomToken(16), created);
    }
    ++impl_->nextTransactionId;
    impl_->requests[r.transactionId] = r;
    return r.transactionId;
}

std::optional<AuthorisationRequest> RemoteAuthService::request(std::int64_t id) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->requests.find(id);
    if (it == impl_->requests.end()) return std::nullopt;
    return it->second;
}

std::vector<RegisteredDevice> RemoteAuthService::devices(const std::string& userId) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RegisteredDevice> out;
    for (const auto& [id, d] : impl_->devices)
        if (d.userId == userId) out.push_back(d);
    return out;
}

std::vector<std::string> RemoteAuthService::pushTokens(const std::string& userId) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->push.find(userId);
    if (it == impl_->push.end()) return {};
    return {it->second.begin(), it->second.end()};
}

void RemoteAuthService::script(Endpoint endpoint, ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[endpoint].push_back(std::move(reply));
}

void RemoteAuthService::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

void RemoteAuthService::releaseHolds() {
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->holdGeneration;
    }
    impl_->holdCv.notify_all();
}

std::size_t RemoteAuthService::heldCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

std::vector<RecordedRequest> RemoteAuthService::recordedRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::vector<RecordedRequest> RemoteAuthService::recordedRequests(Endpoint endpoint) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->recorded)
        if (r.endpoint == endpoint) out.push_back(r);
    return out;
}

void RemoteAuthService::clearRecordedRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

}  // namespace services::remote_auth
