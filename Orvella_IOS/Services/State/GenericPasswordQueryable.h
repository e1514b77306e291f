#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/State/KeychainStoreQueryable.h"

namespace orvella {

// Generic-password items of one service (and, when given, one access group).
class GenericPasswordQueryable : public KeychainStoreQueryable {
public:
    explicit GenericPasswordQueryable(std::string service, std::optional<std::string> accessGroup = std::nullopt)
        : service_(std::move(service)), accessGroup_(std::move(accessGroup)) {}

    const std::string& service() const { return service_; }
    const std::optional<std::string>& accessGroup() const { return accessGroup_; }
    // class generic password, the service, and the access group only when there is one.
    platform::foundation::Value query() const override;

private:
    std::string service_;
    std::optional<std::string> accessGroup_;
};

}  // namespace orvella
