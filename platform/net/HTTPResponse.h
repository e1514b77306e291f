#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/HTTPHeaders.h"

namespace platform::net {

// Why a request got no reply.
struct NetError {
    enum class Code {
        TimedOut,            // the time-out passed first
        CannotConnect,       // nobody listens, connection refused
        CannotFindHost,      // the host name does not resolve
        ConnectionLost,      // the connection closed before a whole reply arrived
        SecureConnectionFailed,  // the TLS handshake failed for another reason
        ServerCertificateUntrusted,  // chain, host name or the trust evaluator refused the server
        BadURL,              // not an http or https URL
        Cancelled,
        Unknown,
    };
    Code code = Code::Unknown;
    // The platform's description of the connection error (no secrets, no URLs).
    std::string description;
    // The description the platform gives for each code.
    static std::string descriptionFor(Code code);
};

// The outcome of one request: a reply (status 100-599 with headers and body) or no reply (status
// 0 and an error).
struct HTTPResponse {
    long statusCode = 0;
    HTTPHeaders headers;
    foundation::Bytes body;
    // From "Content-Type": the media type in lower case without parameters ("" when none) and the
    // charset parameter as given (absent when none).
    std::string mediaType;
    std::optional<std::string> charset;
    // The absolute URL text of the reply.
    std::string url;
    std::optional<NetError> error;

    bool hasReply() const { return statusCode != 0; }
    std::string bodyText() const { return std::string(body.begin(), body.end()); }
    // Splits a "Content-Type" value into the media type (lower case) and the charset parameter.
    static void parseContentType(const std::string& value, std::string& mediaType, std::optional<std::string>& charset);
};

}  // namespace platform::net
