/*
 * Formats a date as UTC text to the second, ISO 8601 with a trailing Z, through gmtime_r and
 * strftime.
 */
#include "services/remote_auth/Timestamp.h"

#include <ctime>

namespace services::remote_auth {

std::string Timestamp::iso8601(platform::foundation::Date date) {
    char text[64];
    time_t t = static_cast<time_t>(date.unixTime());
    struct tm tm {};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace services::remote_auth
