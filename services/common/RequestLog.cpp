#include "services/common/RequestLog.h"

#include <strings.h>

namespace services::common {

std::optional<std::string> RecordedCall::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

RecordedCall RecordedCall::of(const HttpCall& call, bool withBody) {
    RecordedCall r;
    r.method = call.method;
    r.path = call.target;
    r.headers = call.headers;
    if (withBody) r.body = call.body;
    r.remotePort = call.remotePort;
    return r;
}

}  // namespace services::common
