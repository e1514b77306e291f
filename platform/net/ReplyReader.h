#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/HTTPResponse.h"

namespace platform::net {

// What a reply reader makes of an outcome.
struct ReplyOutcome {
    bool accepted = false;
    // The JSON reader: the decoded dictionary or array, absent for an empty body (or a single
    // blank, or a body that is not text in its charset). The raw reader: the body bytes as data.
    foundation::Value object;
    // The failure text when not accepted.
    std::string errorDescription;
    // The outcome as it came (status 0 when no reply arrived).
    HTTPResponse response;

    long statusCode() const { return response.statusCode; }
    // The reply's body bytes; absent when no reply arrived or the reply had no body.
    std::optional<foundation::Bytes> body() const {
        if (!response.hasReply() || response.body.empty()) return std::nullopt;
        return response.body;
    }
};

// The platform HTTP component's readers of replies.
//
// JSON reader:
// - no reply: a failure with the connection error's description;
// - a status outside 200-299: a failure "Request failed: <reason phrase> (<status>)";
// - a non-empty body whose media type is not acceptable ("application/json", "text/json",
//   "text/javascript"): a failure "Request failed: unacceptable content-type: <media type>"
//   ("(null)" when the reply names none), unless the status failure above applies;
// - the body is read as text in the reply's charset (UTF-8 when none) and parsed as a JSON
//   object or array: an empty body, a single blank or a body that is not text in its charset
//   gives no object and no further failure; a body that is not valid JSON gives the failure
//   kJSONReadError, whatever the status.
// Raw reader: only the status (200-299) is checked; the body goes on as data.
class ReplyReader {
public:
    static const std::set<std::string>& defaultJSONMediaTypes();
    static constexpr const char* kJSONReadError = "The data could not be read because it is not in the correct format.";

    static ReplyOutcome json(const HTTPResponse& response,
                             const std::set<std::string>& acceptableMediaTypes = defaultJSONMediaTypes());
    static ReplyOutcome raw(const HTTPResponse& response);
    // "Request failed: %@ (%ld)" for a status.
    static std::string statusFailureDescription(long statusCode);
    // The body as UTF-8 text read in the given charset (UTF-8 when absent); absent when the
    // bytes are not text in it or the charset is unknown.
    static std::optional<std::string> decodeText(const foundation::Bytes& body, const std::optional<std::string>& charset);
};

}  // namespace platform::net
