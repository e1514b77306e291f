#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/foundation/Value.h"
#include "services/account/AccountStore.h"
#include "services/common/ConnectionStats.h"
#include "services/common/RequestLog.h"
#include "services/common/ScriptedReply.h"
#include "services/common/StandInService.h"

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

// A scripted answer for the next request(s) of one operation (services/common's, with the
// service's own error triple).
struct ScriptedReply : common::ScriptedReply {
    ScriptedReply() = default;
    ScriptedReply(common::ScriptedReply reply) : common::ScriptedReply(std::move(reply)) {}
    // Status 200 with the error triple {type, errorCode, description}.
    static ScriptedReply withTriple(Triple triple, int times = 1);
};

// What a client sent (services/common's record), and the operation it reached. The body of an
// Unrouted request is not kept.
struct RecordedRequest : common::RecordedCall {
    Operation operation = Operation::Unrouted;
};

// Where the service listens and what it starts from.
//
// Configuration (a JSON object, the "account" section of the configuration file; the service's
// program checks each one's kind and range before it starts, configurationMembers()):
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
struct ServiceOptions : common::ServiceSettings {
    // One line per request (method, path, status, error code); never a body.
    std::function<void(const std::string&)> log;
    std::size_t maxBodyBytes = 64 * 1024;  // larger bodies are answered 413
    int keepAliveSeconds = 5;              // idle time a kept-alive connection may wait
    int keepAliveMaxRequests = 10000;      // requests per connection
    std::size_t maxRecordedRequests = 500; // the newest are kept
};

// The stand-in account service: HTTPS on the base path kBasePath, served by the services' shared
// server (kept-alive connections, a worker per connection, a listen backlog as long as the
// connections it takes). Thread-safe.
class AccountService : public common::StandInService<Operation, RecordedRequest, &RecordedRequest::operation> {
public:
    static constexpr const char* kBasePath = "/CA_Service_Rest/DRX_API/CaApiForMobileMain/ca/";
    static constexpr const char* kAdminPath = "/admin/";

    explicit AccountService(ServiceOptions options);
    ~AccountService();

    // Binds and starts answering; false with a reason when the PKI cannot be loaded or the port
    // is taken.
    bool start(std::string* error = nullptr);
    // Releases held requests, stops answering and waits for the server's threads.
    void stop();
    std::string baseURL() const;  // origin() + kBasePath

    AccountStore& store();

    // Every member of its section that the service and its program read (above, and
    // "pki_directory"), by its path under the section, with the kind and range the program takes:
    // it checks them before it starts (services/common/ServiceProgram), where the service itself
    // takes any number its fields hold.
    static std::span<const platform::foundation::SettingMember> configurationMembers();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace services::account
