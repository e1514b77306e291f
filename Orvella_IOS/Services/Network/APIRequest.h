#pragma once

#include <map>
#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/HTTPBody.h"
#include "Orvella_IOS/Services/Network/HTTPMethod.h"

namespace orvella {

// One request of an API client: its full address, method, the client's own header fields (none
// when absent) and how the body record is sent (no body at all when absent).
struct APIRequest {
    std::string url;
    HTTPMethod httpMethod = HTTPMethod::get;
    std::optional<std::map<std::string, std::string>> httpHeaders;
    std::optional<HTTPBody> httpBody;
};

}  // namespace orvella
