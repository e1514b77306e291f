#include "services/common/ServerLimits.h"

#include <cmath>
#include <type_traits>

namespace services::common {

using platform::foundation::Value;

ServerLimits ServerLimits::fromConfiguration(const Value& c, std::vector<std::string>* problems) {
    ServerLimits limits;
    auto note = [&](const std::string& what) {
        if (problems) problems->push_back(what);
    };
    auto whole = [&](const char* key, auto& target, long long minimum) {
        const Value& v = c.get(key);
        if (v.isAbsent()) return;
        if (v.isNumber() && v.integerValue() >= minimum && v.doubleValue() == std::floor(v.doubleValue()))
            target = static_cast<std::remove_reference_t<decltype(target)>>(v.integerValue());
        else note(std::string("\"") + key + "\" is not a whole number of at least " + std::to_string(minimum));
    };
    auto seconds = [&](const char* key, double& target) {
        const Value& v = c.get(key);
        if (v.isAbsent()) return;
        if (v.isNumber() && v.doubleValue() > 0 && v.doubleValue() <= 86400) target = v.doubleValue();
        else note(std::string("\"") + key + "\" is not a positive number of seconds up to a day");
    };
    whole("max_body_bytes", limits.maxBodyBytes, 1);
    seconds("handshake_timeout", limits.handshakeTimeout);
    seconds("header_timeout", limits.headerTimeout);
    seconds("request_timeout", limits.requestTimeout);
    seconds("write_timeout", limits.writeTimeout);
    whole("keep_alive_timeout", limits.keepAliveTimeout, 1);
    whole("keep_alive_requests", limits.keepAliveRequests, 1);
    whole("max_connections", limits.maxConnections, 1);
    whole("listen_backlog", limits.listenBacklog, 1);
    return limits;
}

}  // namespace services::common
