/*
 * Mirrors one generic-password keychain item, found by its generic attribute and by the access
 * group when one is given, as an in-memory attribute dictionary. The constructor loads the item
 * under the mutex, and reads are answered from the cache. A write goes to the keychain first, and
 * the cache changes only after the keychain accepts it. stored_ records whether the item exists
 * and so chooses between updating it and adding a complete one. String data is sent as bytes and
 * turned back into a string on reading.
 */
#include "platform/support/KeychainEntry.h"

#include "platform/security/SecItem.h"
#include "platform/support/SystemLog.h"

namespace platform::support {

using foundation::Bytes;
using foundation::Value;
using namespace platform::security;

namespace {

// Attributes that the wrapper keeps beside the value; the rest of a copy-matching reply
// (class, creation dates...) is not part of the entry's attributes.
Value defaultAttributes(const std::string& identifier, const std::optional<std::string>& group) {
    Value attrs;
    attrs.set(kSecAttrGeneric, identifier);
    // The account is the identifier too, so that entries of two identifiers never collide on
    // the generic password's identity (service and account).
    attrs.set(kSecAttrAccount, identifier);
    // Empty defaults mean a read before anything is stored returns empty text rather than nil.
    attrs.set(kSecAttrService, "");
    attrs.set(kSecAttrLabel, "");
    attrs.set(kSecValueData, "");
    if (group) attrs.set(kSecAttrAccessGroup, *group);
    return attrs;
}

Value toKeychain(const std::string& key, const Value& value) {
    if (key == kSecValueData && value.isString()) {
        const std::string& s = value.string();
        return Value(Bytes(s.begin(), s.end()));
    }
    return value;
}

Value fromKeychain(const std::string& key, const Value& value) {
    if ((key == kSecValueData || key == kSecAttrGeneric) && value.isData()) {
        const Bytes& b = value.data();
        return Value(std::string(b.begin(), b.end()));
    }
    return value;
}

}  // namespace

KeychainEntry::KeychainEntry(std::string identifier, std::optional<std::string> accessGroup)
    : identifier_(std::move(identifier)), accessGroup_(std::move(accessGroup)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

Value KeychainEntry::baseQuery() const {
    Value query;
    query.set(kSecClass, kSecClassGenericPassword);
    query.set(kSecAttrGeneric, identifier_);
    if (accessGroup_) query.set(kSecAttrAccessGroup, *accessGroup_);
    return query;
}

void KeychainEntry::loadLocked() {
    attributes_ = defaultAttributes(identifier_, accessGroup_);
    stored_ = false;
    Value query = baseQuery();
    query.set(kSecReturnAttributes, true);
    query.set(kSecReturnData, true);
    query.set(kSecMatchLimit, kSecMatchLimitOne);
    Value found;
    // When the lookup fails or returns no dictionary, the defaults stay in place and the entry
    // counts as not stored.
    if (SecItemCopyMatching(query, &found) != errSecSuccess || !found.isDictionary()) return;
    stored_ = true;
    for (const auto& [key, value] : found.dictionary()) {
        // The class is left out, since it belongs to the query and not to the entry's attributes.
        if (key == kSecClass) continue;
        attributes_.set(key, fromKeychain(key, value));
    }
}

Value KeychainEntry::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return attributes_.get(key);
}

OSStatus KeychainEntry::setObject(const Value& value, const std::string& key) {
    // An absent value is checked first and is a silent success even with a bad key; an empty key
    // or the class key otherwise gives errSecParam.
    if (value.isAbsent() || key.empty() || key == kSecClass) return value.isAbsent() ? errSecSuccess : errSecParam;
    std::lock_guard lock(mutex_);
    // A value equal to the cached one causes no keychain call.
    if (attributes_.get(key) == value) return errSecSuccess;
    OSStatus status;
    if (stored_) {
        Value update;
        // An existing item is updated with only the changed attribute.
        update.set(key, toKeychain(key, value));
        status = SecItemUpdate(baseQuery(), update);
    } else {
        Value item = baseQuery();
        // A new item needs every cached attribute plus the new one, because the add creates the
        // whole item at once.
        for (const auto& [k, v] : attributes_.dictionary()) item.set(k, toKeychain(k, v));
        item.set(key, toKeychain(key, value));
        status = SecItemAdd(item, nullptr);
        if (status == errSecSuccess) stored_ = true;
    }
    if (status == errSecSuccess) {
        attributes_.set(key, value);
    } else {
        // Only the key and the status: never the value, which may be secret.
        SystemLog::shared().write("Keychain entry " + identifier_ + ": writing " + key + " failed with status " +
                                  std::to_string(status) + " (" + SecCopyErrorMessageString(status) + ")");
    }
    return status;
}

OSStatus KeychainEntry::resetKeychainItem() {
    std::lock_guard lock(mutex_);
    OSStatus status = errSecSuccess;
    if (stored_) {
        status = SecItemDelete(baseQuery());
        // A missing item counts as already reset. On any other failure the cache and stored_ are
        // left unchanged.
        if (status == errSecItemNotFound) status = errSecSuccess;
    }
    if (status == errSecSuccess) {
        attributes_ = defaultAttributes(identifier_, accessGroup_);
        stored_ = false;
    }
    return status;
}

}  // namespace platform::support
