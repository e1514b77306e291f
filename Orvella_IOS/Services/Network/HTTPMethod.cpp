/*
 * Maps each request method to the text sent on the wire, and maps that text back to its case.
 */
#include "Orvella_IOS/Services/Network/HTTPMethod.h"

namespace orvella {

std::string rawValue(HTTPMethod method) {
    switch (method) {
        case HTTPMethod::get: return "GET";
        case HTTPMethod::post: return "POST";
        case HTTPMethod::put: return "PUT";
        case HTTPMethod::patch: return "PATCH";
        case HTTPMethod::delete_: return "DELETE";
    }
    // Reached only for a value outside the five cases, which then gives empty text.
    return {};
}

// Compares against each case's raw text in turn, so matching is exact and case-sensitive: "get"
// gives absent.
std::optional<HTTPMethod> httpMethodFromRawValue(const std::string& raw) {
    for (HTTPMethod m : {HTTPMethod::get, HTTPMethod::post, HTTPMethod::put, HTTPMethod::patch, HTTPMethod::delete_})
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

}  // namespace orvella
