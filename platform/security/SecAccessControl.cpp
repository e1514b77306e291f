/*
 * Checks a protection-class text and a flag set against fixed lists before it makes an
 * access-control object. The object keeps both values unchanged. `requiresAuthentication` tests
 * whether any of the user-presence, biometry or passcode bits are set. `description` shows the
 * flags as a decimal number.
 */
#include "platform/security/SecAccessControl.h"

namespace platform::security {

namespace {
// Any bit outside this set makes creation fail with errSecParam, even when the known bits
// alongside it are valid.
constexpr SecAccessControlCreateFlags kKnownFlags = kSecAccessControlUserPresence | kSecAccessControlBiometryAny |
                                                    kSecAccessControlDevicePasscode |
                                                    kSecAccessControlPrivateKeyUsage;
// Private-key usage is left out, so flags holding only kSecAccessControlPrivateKeyUsage never
// demand authentication.
constexpr SecAccessControlCreateFlags kAuthenticationFlags =
    kSecAccessControlUserPresence | kSecAccessControlBiometryAny | kSecAccessControlDevicePasscode;

// Exactly four protection classes are accepted; any other text, including the empty one, is
// rejected.
bool knownProtection(const std::string& p) {
    return p == kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly || p == kSecAttrAccessibleWhenUnlocked ||
           p == kSecAttrAccessibleWhenUnlockedThisDeviceOnly || p == kSecAttrAccessibleAfterFirstUnlock;
}
}  // namespace

std::string SecAccessControl::description() const {
    return "<SecAccessControlRef: " + protection_ + ";flags: " + std::to_string(flags_) + ">";
}

// For example, PrivateKeyUsage | BiometryAny overlaps the mask and gives true, while
// PrivateKeyUsage alone gives zero and false.
bool SecAccessControl::requiresAuthentication() const { return (flags_ & kAuthenticationFlags) != 0; }

SecAccessControlRef SecAccessControlCreateWithFlags(const std::string& protection, SecAccessControlCreateFlags flags,
                                                    OSStatus* error) {
    if (!knownProtection(protection) || (flags & ~kKnownFlags) != 0) {
        if (error) *error = errSecParam;
        return nullptr;
    }
    // The status is written on success too, so a caller may read *error without first checking the
    // returned pointer.
    if (error) *error = errSecSuccess;
    return std::make_shared<SecAccessControl>(protection, flags);
}

}  // namespace platform::security
