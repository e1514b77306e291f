#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/security/SecurityTypes.h"

namespace platform::security {

// An access-control object: a protection class and flags (user presence, any biometry, device
// passcode, private-key usage).
class SecAccessControl : public platform::foundation::Object {
public:
    SecAccessControl(std::string protection, SecAccessControlCreateFlags flags)
        : protection_(std::move(protection)), flags_(flags) {}
    std::string className() const override { return "SecAccessControlRef"; }
    std::string description() const override;

    const std::string& protection() const { return protection_; }
    SecAccessControlCreateFlags flags() const { return flags_; }
    // True when a use of the protected key must ask the local authenticator.
    bool requiresAuthentication() const;

private:
    std::string protection_;
    SecAccessControlCreateFlags flags_;
};
using SecAccessControlRef = std::shared_ptr<SecAccessControl>;

// Absent (with *error set to errSecParam) for an unknown protection class or unknown flags.
SecAccessControlRef SecAccessControlCreateWithFlags(const std::string& protection, SecAccessControlCreateFlags flags,
                                                    OSStatus* error = nullptr);

}  // namespace platform::security
