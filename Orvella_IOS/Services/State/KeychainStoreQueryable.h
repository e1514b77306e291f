#pragma once

#include "platform/foundation/Value.h"

namespace orvella {

// The base query of one kind of keychain item: attribute name to value.
class KeychainStoreQueryable {
public:
    virtual ~KeychainStoreQueryable() = default;
    virtual platform::foundation::Value query() const = 0;
};

}  // namespace orvella
