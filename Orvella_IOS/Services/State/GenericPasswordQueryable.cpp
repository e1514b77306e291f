/*
 * Builds the base keychain query for generic passwords of one service, adding the access group
 * only when one was given.
 */
#include "Orvella_IOS/Services/State/GenericPasswordQueryable.h"

#include "platform/security/SecItem.h"

namespace orvella {

namespace sec = platform::security;

platform::foundation::Value GenericPasswordQueryable::query() const {
    platform::foundation::Value q;
    q.set(sec::kSecClass, sec::kSecClassGenericPassword);
    q.set(sec::kSecAttrService, service_);
    if (accessGroup_) q.set(sec::kSecAttrAccessGroup, *accessGroup_);
    return q;
}

}  // namespace orvella
