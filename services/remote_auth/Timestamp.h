#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace services::remote_auth {

// Times as the service writes them: ISO 8601 in UTC to the second ("2024-05-01T09:30:00Z").
class Timestamp {
public:
    static std::string iso8601(platform::foundation::Date date);
};

}  // namespace services::remote_auth
