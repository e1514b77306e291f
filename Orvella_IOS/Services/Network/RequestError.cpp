/*
 * Maps each request-building failure to its fixed text and that text back to its case. The text is
 * what the fetcher receives as the failure's description.
 */
#include "Orvella_IOS/Services/Network/RequestError.h"

namespace orvella {

std::string rawValue(RequestError error) {
    switch (error) {
        case RequestError::url: return "Request URL nil";
        case RequestError::encoding: return "Request Encoding Failed";
        case RequestError::bodyParameters: return "Body Parameters nil";
    }
    // Reached only for a value outside the three cases, which then gives empty text.
    return {};
}

// Exact comparison with each case's text; any other text, including a different letter case, is
// absent.
std::optional<RequestError> requestErrorFromRawValue(const std::string& raw) {
    for (RequestError e : {RequestError::url, RequestError::encoding, RequestError::bodyParameters})
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

}  // namespace orvella
