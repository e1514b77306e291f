/*
 * Maps a numeric HTTP status to its lower-case reason phrase: first an exact lookup in a fixed
 * table, then a class name chosen by the code's hundreds range.
 */
#include "platform/net/HTTPStatus.h"

#include <map>

namespace platform::net {

std::string HTTPStatus::localizedStringForStatusCode(long code) {
    // Built once, on the first call, and shared by every later call.
    static const std::map<long, const char*> phrases{
        {100, "continue"}, {101, "switching protocols"}, {200, "ok"}, {201, "created"}, {202, "accepted"},
        {203, "non-authoritative information"}, {204, "no content"}, {205, "reset content"},
        {206, "partial content"}, {300, "multiple choices"}, {301, "moved permanently"}, {302, "found"},
        {303, "see other"}, {304, "not modified"}, {305, "use proxy"}, {307, "temporary redirect"},
        {308, "permanent redirect"}, {400, "bad request"}, {401, "unauthorized"}, {402, "payment required"},
        {403, "forbidden"}, {404, "not found"}, {405, "method not allowed"}, {406, "not acceptable"},
        {407, "proxy authentication required"}, {408, "request timeout"}, {409, "conflict"}, {410, "gone"},
        {411, "length required"}, {412, "precondition failed"}, {413, "request entity too large"},
        {414, "request-uri too long"}, {415, "unsupported media type"},
        {416, "requested range not satisfiable"}, {417, "expectation failed"}, {422, "unprocessable entity"},
        {428, "precondition required"}, {429, "too many requests"},
        {431, "request header fields too large"}, {500, "internal server error"}, {501, "not implemented"},
        {502, "bad gateway"}, {503, "service unavailable"}, {504, "gateway timeout"},
        {505, "http version not supported"}, {511, "network authentication required"}};
    // An exact match wins: 404 gives "not found", while 418, absent from the table, falls through
    // to the ranges and gives "client error".
    auto it = phrases.find(code);
    if (it != phrases.end()) return it->second;
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    // Everything outside 100-499 ends here, so 0, negative codes and codes from 600 up also read
    // "server error".
    return "server error";
}

}  // namespace platform::net
