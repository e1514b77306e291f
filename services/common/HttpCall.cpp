#include "services/common/HttpCall.h"

#include <strings.h>

namespace services::common {

std::optional<std::string> HttpCall::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

std::string HttpCall::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

}  // namespace services::common
