#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/Value.h"
#include "platform/net/HTTPHeaders.h"

namespace platform::net {

// Why a request got no reply. The codes are the platform's URL error codes, and each has the
// platform's description: a stopped server is "cannot connect", a connection closed before a
// whole reply is "connection lost", and only a failed TLS handshake or a refused certificate is
// one of the -12xx family.
struct NetError {
    enum class Code : int {
        Unknown = -1,
        Cancelled = -999,
        TimedOut = -1001,                     // the time-out passed first
        UnsupportedURL = -1002,               // not an http or https URL
        CannotFindHost = -1003,               // the host name does not resolve
        CannotConnect = -1004,                // nobody listens, connection refused
        ConnectionLost = -1005,               // the connection closed before a whole reply arrived
        BadServerResponse = -1011,            // the server's answer is not an HTTP reply
        DataLengthExceedsMaximum = -1103,     // the reply is larger than the request accepts
        SecureConnectionFailed = -1200,       // the TLS handshake failed (not over the certificate)
        ServerCertificateHasBadDate = -1201,  // the server's certificate (or its chain's) has expired
        ServerCertificateUntrusted = -1202,   // chain, host name or the trust evaluator refused the server
        ServerCertificateNotYetValid = -1204, // the server's certificate (or its chain's) is not valid yet
    };
    Code code = Code::Unknown;
    // The platform's description of the connection error (no secrets, no URLs).
    std::string description;

    NetError() = default;
    NetError(Code c, std::string text) : code(c), description(std::move(text)) {}
    explicit NetError(Code c) : code(c), description(descriptionFor(c)) {}

    // The platform's number for the code (-1004 for CannotConnect, ...).
    int number() const { return static_cast<int>(code); }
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
