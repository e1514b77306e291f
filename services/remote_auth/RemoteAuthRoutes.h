#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "services/common/AdaptiveMutex.h"
#include "services/common/HttpCall.h"
#include "services/common/HttpReply.h"
#include "services/common/RequestLog.h"
#include "services/common/ScriptBook.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "services/remote_auth/ServiceState.h"

namespace services::remote_auth {

using common::HttpCall;
using common::HttpReply;

class DeviceCertificateAuthority;
class Outbox;
class PushChannel;

// The service's HTTP face: one table of routes (method, path pattern under the base path,
// operation, who may call it, handler), and the handlers that translate between HTTP and the
// state. Every call is recorded, then a scripted answer applies if one is set, then the route's
// guard, then the handler.
class RemoteAuthRoutes {
public:
    struct Context {
        ServiceState& state;
        common::ScriptBook<Endpoint>& scripts;
        common::RequestLog<Endpoint>& log;
        Outbox& outbox;
        PushChannel& pushes;
        const DeviceCertificateAuthority& ca;
        std::function<ConnectionStats()> connections;
    };

    explicit RemoteAuthRoutes(Context context);

    // One request, read whole; the record of requests keeps it as it is.
    HttpReply handle(const std::shared_ptr<HttpCall>& call);

    // The service's error body: {"error", "error_description", "Message"}.
    static HttpReply error(int status, const std::string& code, const std::string& description);

    // Pushes the news of a new pending request to every token of its user; returns how many.
    static std::size_t announceRequest(ServiceState& state, PushChannel& pushes, const std::string& userId,
                                       std::int64_t transactionId);
    // Pushes a message to every token of the user; returns how many.
    static std::size_t push(ServiceState& state, PushChannel& pushes, const std::string& userId,
                            const std::string& title, const std::string& body, const std::string& data);

private:
    using Holder = ServiceState::Holder;
    // Who may call a route.
    enum class Guard {
        Anyone,       // the grant checks the client itself
        ClientToken,  // "Authorization: Bearer" with a client token
        UserToken,    // "Authorization: Bearer" with a user's access token
        Admin,        // "X-Admin-Secret"; never scripted
    };
    using Handler = HttpReply (RemoteAuthRoutes::*)(const HttpCall&, const Holder&);
    struct Route {
        const char* method;
        const char* pattern;  // a regular expression for the path after the base path
        Endpoint endpoint;
        Guard guard;
        Handler handler;
    };
    static const std::vector<Route>& table();

    const Route* match(HttpCall& call) const;

    // --- operations ---
    HttpReply authenticate(const HttpCall& call, const Holder& caller);
    HttpReply revoke(const HttpCall& call, const Holder& caller);
    HttpReply userProfile(const HttpCall& call, const Holder& caller);
    HttpReply about(const HttpCall& call, const Holder& caller);
    HttpReply enrol(const HttpCall& call, const Holder& caller);
    HttpReply otpVerify(const HttpCall& call, const Holder& caller);
    HttpReply qrVerify(const HttpCall& call, const Holder& caller);
    HttpReply deviceSettings(const HttpCall& call, const Holder& caller);
    HttpReply registeredDevices(const HttpCall& call, const Holder& caller);
    HttpReply deleteDevice(const HttpCall& call, const Holder& caller);
    HttpReply certificate(const HttpCall& call, const Holder& caller);
    HttpReply pendingRequest(const HttpCall& call, const Holder& caller);
    HttpReply signedResult(const HttpCall& call, const Holder& caller);
    HttpReply cancelRequest(const HttpCall& call, const Holder& caller);
    HttpReply pushRegister(const HttpCall& call, const Holder& caller);
    HttpReply pushDelete(const HttpCall& call, const Holder& caller);
    HttpReply pushPoll(const HttpCall& call, const Holder& caller);
    HttpReply pushWithdraw(const HttpCall& call, const Holder& caller);

    // --- administration ---
    HttpReply adminCreateRequest(const HttpCall& call, const Holder& caller);
    HttpReply adminRequest(const HttpCall& call, const Holder& caller);
    HttpReply adminCodes(const HttpCall& call, const Holder& caller);
    // The user's outstanding QR code as a PNG picture (404 when none is outstanding).
    HttpReply adminQrPicture(const HttpCall& call, const Holder& caller);
    // {"queued": [...]}: for each push token registered for the user, oldest first, how many
    // messages wait for its app's acknowledgement (the app acknowledges once it has taken them).
    HttpReply adminPushes(const HttpCall& call, const Holder& caller);
    HttpReply adminMessages(const HttpCall& call, const Holder& caller);
    HttpReply adminConnections(const HttpCall& call, const Holder& caller);
    HttpReply adminScript(const HttpCall& call, const Holder& caller);
    HttpReply adminSettings(const HttpCall& call, const Holder& caller);
    HttpReply adminPush(const HttpCall& call, const Holder& caller);

    void sendCodes(const ServiceState::Enrolment& enrolment);

    Context c_;
    // The about reply as last built, and the state's count of version changes it was built at.
    common::AdaptiveMutex aboutMutex_;
    std::optional<std::string> aboutBody_;
    std::uint64_t aboutChanges_ = 0;
    // The table's patterns compiled, in its order; none where the pattern is a plain path.
    std::vector<std::optional<std::regex>> patterns_;
};

}  // namespace services::remote_auth
