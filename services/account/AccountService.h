#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "services/account/AccountStore.h"
#include "services/common/ConnectionStats.h"

namespace services::account {

// The operations of the service (each a JSON POST to the base URL followed by its path word).
enum class Operation {
    GetApParamCache,        // "getApParamCache"
    NimbrelAuthentication,  // "nimbrelAuthentication"
    NimbrelForgotPassword,  // "nimbrelForgotPassword"
    NimbrelGetProfile,      // "nimbrelGetProfile"
    NimbrelChangePassword,  // "nimbrelChangePassword"
    NimbrelSendOtp,         // "nimbrelSendOtp"
    NimbrelSetPassword,     // "nimbrelSetPassword"
    Admin,                  // the administration calls under /admin/
    Unrouted,               // anything else (answered 404; its body is not kept)
};
std::string operationName(Operation operation);  // the path word, "admin" or "unrouted"
std::optional<Operation> operationFromName(const std::string& name);

// A scripted answer for the next request(s) of one operation.
struct ScriptedReply {
    enum class Kind {
        Triple,   // status 200 with the error triple {type, errorCode, description}
        Status,   // `status` with `body` as it is
        Empty,    // status 200 without a body
        NotJson,  // status 200 with a body that is not JSON
        Delay,    // wait `delaySeconds` of real time (at most 30), then answer normally
        Drop,     // close the connection without a reply
        Hold,     // keep the request until releaseHolds() (or stop), then answer normally
    };
    Kind kind = Kind::Triple;
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    Triple triple;
    double delaySeconds = 0;
    // How many requests it applies to; 0 or less: every request until clearScripts().
    int times = 1;

    static ScriptedReply withTriple(Triple triple, int times = 1);
    static ScriptedReply withStatus(int status, std::string body, std::string contentType = "application/json",
                                    int times = 1);
    static ScriptedReply empty(int times = 1);
    static ScriptedReply notJson(int times = 1);
    static ScriptedReply delay(double seconds, int times = 1);
    static ScriptedReply drop(int times = 1);
    static ScriptedReply hold(int times = 1);
};

struct RecordedRequest {
    Operation operation = Operation::Unrouted;
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remotePort = 0;  // the client's port: requests on one kept-alive connection share it
    std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

// Where the service listens and what it starts from.
//
// Configuration (a JSON object, the "account" section of the configuration file):
//   "client_id", "client_secret"  what the parameter cache hands out with the remote-authorisation
//                                  address: paramValue "<origin>;<client secret>;<client id>"
//   "remote_auth_origin"          "https://host:port" of the remote-authorisation service (else
//                                  "https://" + "remote_auth_host")
//   "admin_secret"                enables the administration calls (header "X-Admin-Secret")
//   "users"                       [{"user_name", "password", "user_id", "email", "phone",
//                                   "auth_changed" (0: first log-in, default 1)}]
//   "token_lifetime", "code_lifetime", "lockout_seconds" (seconds), "max_password_attempts",
//   "max_code_attempts", "password_iterations"
//   "max_codes_per_window" (5), "max_wrong_codes_per_window" (10), "code_window_seconds" (900),
//   "code_cool_off_seconds" (900)   the limits of codes per user (StoreLimits)
// The administration calls check the types of their bodies' members: a member of another type
// is answered 400 with the reason.
// Passwords, tokens, codes and secrets never reach the log; codes go to the log of sent messages.
struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    // A test PKI directory (services/pki): the server presents server-chain.pem with server.key.
    std::string pkiDirectory;
    platform::foundation::Value configuration;
    // One line per request (method, path, status, error code); never a body.
    std::function<void(const std::string&)> log;
    std::size_t maxBodyBytes = 64 * 1024;  // larger bodies are answered 413
    int keepAliveSeconds = 5;              // idle time a kept-alive connection may wait
    int keepAliveMaxRequests = 10000;      // requests per connection
    std::size_t maxRecordedRequests = 500; // the newest are kept
};

// The stand-in account service: HTTPS on the base path kBasePath, served by the services' shared
// server (kept-alive connections, a worker per connection, a listen backlog of 128). Thread-safe.
class AccountService {
public:
    static constexpr const char* kBasePath = "/CA_Service_Rest/DRX_API/CaApiForMobileMain/ca/";
    static constexpr const char* kAdminPath = "/admin/";

    explicit AccountService(ServiceOptions options);
    ~AccountService();
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    // Binds and starts answering; false with a reason when the PKI cannot be loaded or the port
    // is taken.
    bool start(std::string* error = nullptr);
    // Releases held requests, stops answering and waits for the server's threads.
    void stop();
    bool isRunning() const;
    int port() const;
    std::string origin() const;   // "https://127.0.0.1:<port>"
    std::string baseURL() const;  // origin() + kBasePath

    AccountStore& store();

    // --- scripting ---
    void script(Operation operation, ScriptedReply reply);
    void clearScripts();
    void releaseHolds();
    std::size_t heldCount() const;

    // Connections the server accepted (a kept-alive connection counts once) and has open.
    common::ConnectionStats connectionStats() const;

    // --- what clients sent (passwords and codes included; memory only, never logged) ---
    std::vector<RecordedRequest> recordedRequests() const;
    std::vector<RecordedRequest> recordedRequests(Operation operation) const;
    void clearRecordedRequests();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace services::account
