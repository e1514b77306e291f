#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/BaseAPIResponse.h"
#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The error triple: the failure value of every app request, and the bare reply record of the
// account service's operations that return nothing else.
struct OrvellaAPIResponse : BaseAPIResponse, Encodable {
    OrvellaAPIResponse() = default;
    OrvellaAPIResponse(std::optional<std::string> type, std::optional<std::string> errorCode,
                       std::optional<std::string> description) {
        this->type = std::move(type);
        this->errorCode = std::move(errorCode);
        this->description = std::move(description);
    }

    // A JSON object whose "type", "errorCode" and "description" are texts, null or missing;
    // absent otherwise.
    static std::optional<OrvellaAPIResponse> decode(const platform::foundation::Bytes& data);
    platform::foundation::Value encoded() const override;
    bool operator==(const OrvellaAPIResponse& o) const {
        return type == o.type && errorCode == o.errorCode && description == o.description;
    }
};

}  // namespace orvella
