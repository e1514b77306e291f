#pragma once

#include <string>

namespace platform::net {

// The platform's reason phrase of a status code: the standard HTTP reason phrase in lower case
// ("not found", "internal server error", "unauthorized"); a code without a standard phrase gets
// the name of its class ("informational", "success", "redirected", "client error",
// "server error").
class HTTPStatus {
public:
    static std::string localizedStringForStatusCode(long statusCode);
};

}  // namespace platform::net
