/*
 * Thin wrapper over the standard user defaults: a read returns the stored object as it is, and a
 * write either stores the value or removes the key, then synchronises at once.
 */
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

#include "platform/foundation/UserDefaults.h"

namespace zephal {

using platform::foundation::UserDefaults;

platform::foundation::Value ZephalDefaults::getDataFromDefaults(const std::string& key) {
    return UserDefaults::standard().objectForKey(key);
}

void ZephalDefaults::saveDataToDefaults(const Value& value, const std::string& key) {
    auto& defaults = UserDefaults::standard();
    if (value.isAbsent()) defaults.removeObjectForKey(key);
    else defaults.setObject(value, key);
    defaults.synchronize();
}

}  // namespace zephal
