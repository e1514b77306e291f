/*
 * Forwards each keychain operation to the one process-wide KeychainStore, with no checks of its
 * own. The status and result therefore come entirely from the store. SecCopyErrorMessageString is
 * separate: it is a fixed table from status to message text.
 */
#include "platform/security/SecItem.h"

#include "platform/security/KeychainStore.h"

namespace platform::security {

using platform::foundation::Value;

// The result pointer is passed on as given; the store decides when and how it is filled.
OSStatus SecItemAdd(const Value& attributes, Value* result) { return KeychainStore::shared().add(attributes, result); }

OSStatus SecItemCopyMatching(const Value& query, Value* result) {
    return KeychainStore::shared().copyMatching(query, result);
}

OSStatus SecItemUpdate(const Value& query, const Value& attributesToUpdate) {
    return KeychainStore::shared().update(query, attributesToUpdate);
}

// Deletion maps to the store's remove; the header's rules about ignored return keys depend on that
// call.
OSStatus SecItemDelete(const Value& query) { return KeychainStore::shared().remove(query); }

// Only the statuses listed here have a text.
std::string SecCopyErrorMessageString(OSStatus status) {
    switch (status) {
        case errSecSuccess: return "No error.";
        case errSecUnimplemented: return "Function or operation not implemented.";
        case errSecParam: return "One or more parameters passed to a function were not valid.";
        case errSecAllocate: return "Failed to allocate memory.";
        case errSecUserCanceled: return "User canceled the operation.";
        case errSecNotAvailable: return "No keychain is available. You may need to restart your computer.";
        case errSecAuthFailed: return "The user name or passphrase you entered is not correct.";
        case errSecDuplicateItem: return "The specified item already exists in the keychain.";
        case errSecItemNotFound: return "The specified item could not be found in the keychain.";
        case errSecInteractionNotAllowed: return "User interaction is not allowed.";
        case errSecDecode: return "Unable to decode the provided data.";
        case errSecVerifyFailed: return "The cryptographic verification failed.";
        // Any other status, including the certificate and trust statuses, gives the empty text
        // that the header promises.
        default: return {};
    }
}

}  // namespace platform::security
