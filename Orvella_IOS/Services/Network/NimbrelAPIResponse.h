#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The remote-authorisation service's error reply: "error" and "error_description".
struct NimbrelAPIResponse : Encodable {
    std::optional<std::string> errorCode;    // "error"
    std::optional<std::string> description;  // "error_description"

    // A JSON object whose two members are texts, null or missing; absent otherwise.
    static std::optional<NimbrelAPIResponse> decode(const platform::foundation::Bytes& data);
    platform::foundation::Value encoded() const override;
};

}  // namespace orvella
