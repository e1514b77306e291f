#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"
#include "Orvella_IOS/Services/State/Profiles.h"

namespace orvella {

// The remote-authorisation profile record: six required texts.
struct UserProfileAPIResponse : Encodable, RemoteAuthProfile {
    static std::optional<UserProfileAPIResponse> decode(const platform::foundation::Bytes& data);
    platform::foundation::Value encoded() const override;
};

}  // namespace orvella
