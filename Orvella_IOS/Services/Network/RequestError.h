#pragma once

#include <optional>
#include <string>

namespace orvella {

// Why a request could not be built. Each case has a text raw value.
enum class RequestError {
    url,             // "Request URL nil"
    encoding,        // "Request Encoding Failed"
    bodyParameters,  // "Body Parameters nil"
};

std::string rawValue(RequestError error);
// The case of a raw value; absent for any other text.
std::optional<RequestError> requestErrorFromRawValue(const std::string& raw);

}  // namespace orvella
