/*
 * Maps each name to one generic-password item matched by the store's service and by the name as
 * its account; every call builds that query with itemQuery and hands it to the SecItem functions.
 * Writes try an update first and add only when nothing matched, reads ask for the item's data and
 * turn it into text, and removal treats a missing item as already done.
 */
#include "platform/support/KeychainTextStore.h"

#include "platform/foundation/Value.h"
#include "platform/security/SecItem.h"

namespace platform::support {

using foundation::Bytes;
using foundation::Value;
using namespace platform::security;

namespace {
Value itemQuery(const std::string& service, const std::string& name) {
    Value query;
    query.set(kSecClass, kSecClassGenericPassword);
    query.set(kSecAttrService, service);
    query.set(kSecAttrAccount, name);
    return query;
}
}  // namespace

KeychainTextStore::KeychainTextStore(std::string service) : service_(std::move(service)) {}

// The update changes only the value data, so an existing item keeps its accessibility; the
// when-unlocked, this-device-only class is set only on the add path, and any update status other
// than errSecItemNotFound, success or failure, is returned as is.
OSStatus KeychainTextStore::setString(const std::string& name, const std::optional<std::string>& text) {
    if (!text) return remove(name);
    Bytes data(text->begin(), text->end());
    Value query = itemQuery(service_, name);
    Value update;
    update.set(kSecValueData, data);
    OSStatus status = SecItemUpdate(query, update);
    if (status != errSecItemNotFound) return status;
    Value item = query;
    item.set(kSecValueData, std::move(data));
    item.set(kSecAttrAccessible, kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
    return SecItemAdd(item, nullptr);
}

std::optional<std::string> KeychainTextStore::string(const std::string& name, OSStatus* status) const {
    Value query = itemQuery(service_, name);
    query.set(kSecReturnData, true);
    query.set(kSecMatchLimit, kSecMatchLimitOne);
    Value result;
    OSStatus s = SecItemCopyMatching(query, &result);
    if (status) *status = s;
    if (s != errSecSuccess) return std::nullopt;
    if (auto data = result.dataValue()) return std::string(data->begin(), data->end());
    // A match whose result holds no data is reported as errSecDecode.
    if (status) *status = errSecDecode;
    return std::nullopt;
}

OSStatus KeychainTextStore::remove(const std::string& name) {
    OSStatus status = SecItemDelete(itemQuery(service_, name));
    return status == errSecItemNotFound ? errSecSuccess : status;
}

OSStatus KeychainTextStore::removeAll() {
    Value query;
    query.set(kSecClass, kSecClassGenericPassword);
    query.set(kSecAttrService, service_);
    OSStatus status = SecItemDelete(query);
    return status == errSecItemNotFound ? errSecSuccess : status;
}

std::string KeychainTextStore::statusText(OSStatus status) {
    std::string text = SecCopyErrorMessageString(status);
    return text.empty() ? "Unhandled Error" : text;
}

}  // namespace platform::support
