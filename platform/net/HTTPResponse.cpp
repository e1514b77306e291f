/*
 * Maps each error code to its fixed description and splits a "Content-Type" value into a
 * lower-case media type and a charset parameter.
 */
#include "platform/net/HTTPResponse.h"

#include <cctype>

namespace platform::net {

std::string NetError::descriptionFor(Code code) {
    switch (code) {
        case Code::Cancelled: return "cancelled";
        case Code::TimedOut: return "The request timed out.";
        case Code::UnsupportedURL: return "unsupported URL";
        case Code::CannotFindHost: return "A server with the specified hostname could not be found.";
        case Code::CannotConnect: return "Could not connect to the server.";
        case Code::ConnectionLost: return "The network connection was lost.";
        case Code::BadServerResponse: return "The server's answer could not be read as a reply.";
        case Code::DataLengthExceedsMaximum: return "The server's reply is larger than the largest reply accepted.";
        case Code::SecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case Code::ServerCertificateHasBadDate:
            return "The certificate for this server has expired. You might be connecting to a server that is "
                   "pretending to be the server you asked for.";
        case Code::ServerCertificateUntrusted:
            return "The certificate for this server is invalid. You might be connecting to a server that is "
                   "pretending to be the server you asked for.";
        case Code::ServerCertificateNotYetValid:
            return "The certificate for this server is not yet valid. You might be connecting to a server that is "
                   "pretending to be the server you asked for.";
        // Unknown breaks out of the switch, and so does a number that matches no enumerator, so
        // both end on the generic text below.
        case Code::Unknown: break;
    }
    return "An unknown error occurred.";
}

namespace {
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

void HTTPResponse::parseContentType(const std::string& value, std::string& mediaType, std::optional<std::string>& charset) {
    // Both outputs are reset first, so a value with no charset leaves charset absent even when the
    // caller passed one in.
    mediaType.clear();
    charset.reset();
    std::size_t semi = value.find(';');
    // With no ";", semi is npos and substr takes the whole value; an empty value gives an empty
    // media type.
    mediaType = lower(trim(value.substr(0, semi)));
    while (semi != std::string::npos) {
        std::size_t next = value.find(';', semi + 1);
        // Each parameter is the text between one ";" and the next ";" or the end; a parameter
        // without "=" is skipped.
        std::string param = trim(value.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1));
        std::size_t eq = param.find('=');
        // Only the parameter name is compared in lower case; the value keeps its case, and a later
        // charset overrides an earlier one.
        if (eq != std::string::npos && lower(trim(param.substr(0, eq))) == "charset") {
            std::string v = trim(param.substr(eq + 1));
            // Quotes are stripped only when the value both starts and ends with one: "Text/HTML;
            // Charset=\"UTF-8\"" gives media type "text/html" and charset UTF-8.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            charset = v;
        }
        semi = next;
    }
}

}  // namespace platform::net
