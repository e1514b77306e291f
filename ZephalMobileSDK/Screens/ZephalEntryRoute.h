#pragma once

#include <cstdint>

namespace zephal {

// The route the SDK's entry screen is opened with (its pushControllerType): 0 one-time code,
// 1 pending authorisation, 2 the missing-data alert, 3 an open with complete values, 4 the
// no-keychain alert (the open could not keep the client secret: the device's keychain cannot be
// written). The facade picks the route (its kPushType... constants are these) and the entry
// screen follows it; it lives apart from both so that the screen need not know the facade.
struct ZephalEntryRoute {
    static constexpr std::int64_t kPushTypeOneTimeCode = 0;
    static constexpr std::int64_t kPushTypePendingAuthorisation = 1;
    static constexpr std::int64_t kPushTypeMissingData = 2;
    static constexpr std::int64_t kPushTypeComplete = 3;
    static constexpr std::int64_t kPushTypeNoKeychain = 4;
};

}  // namespace zephal
