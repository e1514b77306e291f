#pragma once

#include <optional>
#include <string>

namespace orvella {

// The method of an app request; its raw value is what is sent.
enum class HTTPMethod { get, post, put, patch, delete_ };

std::string rawValue(HTTPMethod method);  // "GET", "POST", "PUT", "PATCH", "DELETE"
// The case of a raw value; absent for any other text.
std::optional<HTTPMethod> httpMethodFromRawValue(const std::string& raw);

}  // namespace orvella
