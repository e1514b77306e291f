/*
 * Builds ServerLimits from a service's configuration section, keeping each default whose entry is
 * absent or unusable and describing the unusable ones in problems when it is given. It also works
 * out the listening queue's length from the descriptor limit.
 */
#include "services/common/ServerLimits.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <sys/resource.h>

namespace services::common {

using platform::foundation::Value;

ServerLimits ServerLimits::fromConfiguration(const Value& c, std::vector<std::string>* problems) {
    ServerLimits limits;
    auto note = [&](const std::string& what) {
        if (problems) problems->push_back(what);
    };
    // A whole number of at least 1 that the field holds as it is: a larger one cut to the
    // field's size would be another number (3000000000 seconds an int holds as a negative).
    auto whole = [&](const Member& member, auto& target) {
        using Field = std::remove_reference_t<decltype(target)>;
        const Value& v = c.get(member.name());
        if (v.isAbsent()) return;
        // The value is known to be at least 1 before the unsigned comparison, so the cast is
        // exact; only what the field can hold is checked here, so 3000000000 is refused for an int
        // field.
        if (v.isInt() && v.integerValue() >= 1 &&
            static_cast<std::uint64_t>(v.integerValue()) <= static_cast<std::uint64_t>(std::numeric_limits<Field>::max()))
            target = static_cast<Field>(v.integerValue());
        else note("\"" + member.name() + "\" is not a whole number from 1 to " + std::to_string(std::numeric_limits<Field>::max()));
    };
    auto seconds = [&](const Member& member, double& target) {
        const Value& v = c.get(member.name());
        if (v.isAbsent()) return;
        // Accepts more than 0 and at most 86400 seconds; 0, negatives and non-numbers are noted.
        if (v.isNumber() && v.doubleValue() > 0 && v.doubleValue() <= 86400) target = v.doubleValue();
        else note("\"" + member.name() + "\" is not a positive number of seconds up to a day");
    };
    whole(kMaxBodyBytes, limits.maxBodyBytes);
    seconds(kHandshakeTimeout, limits.handshakeTimeout);
    seconds(kHeaderTimeout, limits.headerTimeout);
    seconds(kRequestTimeout, limits.requestTimeout);
    seconds(kWriteTimeout, limits.writeTimeout);
    whole(kKeepAliveTimeout, limits.keepAliveTimeout);
    whole(kKeepAliveRequests, limits.keepAliveRequests);
    whole(kMaxConnections, limits.maxConnections);
    whole(kListenBacklog, limits.listenBacklog);
    return limits;
}

int ServerLimits::queueBacklog() const {
    if (listenBacklog > 0) return listenBacklog;
    rlimit files{};
    // If the limit cannot be read, the largest queue the member allows is used.
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return static_cast<int>(kListenBacklog.max);
    // The current soft limit, capped at 65535: a soft limit of 1024 gives 1024, and an unlimited
    // one gives 65535.
    return static_cast<int>(std::min<rlim_t>(files.rlim_cur, static_cast<rlim_t>(kListenBacklog.max)));
}

}  // namespace services::common
