#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace services::common {

class JsonMembers;

// A scripted answer for the next request(s) of one operation of a stand-in service.
struct ScriptedReply {
    enum class Kind {
        Status,   // answer `status` with `body` (as is), `contentType` and `headers`; an empty body
                  // with an empty type is a reply without a body
        Drop,     // close the connection without any reply
        Hold,     // keep the request until the holds are released (or the service stops), then
                  // answer normally
        Delay,    // wait `delaySeconds` of real time (at most 30), then answer normally
        Handled,  // handle the request normally (it takes effect), then answer `status` with
                  // `body` and `contentType` instead, or with the operation's own body when `body`
                  // is empty
    };
    Kind kind = Kind::Status;
    int status = 500;
    std::string body;
    std::string contentType = "application/json";
    // Further header fields of a Status reply.
    std::vector<std::pair<std::string, std::string>> headers;
    double delaySeconds = 0;
    // How many requests it applies to; 0 or less: every request until the scripts are cleared.
    int times = 1;

    static ScriptedReply withStatus(int status, std::string body = {}, std::string contentType = "application/json",
                                    int times = 1);
    // Status 200 without a body.
    static ScriptedReply empty(int times = 1);
    // Status 200 with a body that is not JSON (an HTML page).
    static ScriptedReply notJson(int times = 1);
    static ScriptedReply drop(int times = 1);
    static ScriptedReply hold(int times = 1);
    static ScriptedReply delay(double seconds, int times = 1);
    static ScriptedReply handled(int status, std::string body = {}, int times = 1);

    // The reply an administration call's body describes: "kind" ("status", "empty", "not_json",
    // "drop", "delay", "handled") with "status", "body", "content_type", "seconds" and "times" as
    // the kind needs them. Absent for another kind (the body's problem says so, unless the caller
    // handles that kind itself) or a member of the wrong type.
    static std::optional<ScriptedReply> fromMembers(JsonMembers& body);
};

}  // namespace services::common
