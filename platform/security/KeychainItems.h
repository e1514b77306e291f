#pragma once

// The items of one open keychain store (internal header): its connection and its keys, and the
// reading and writing of item rows. A row read is opened (its attribute dictionary, and its value
// when asked for); a record written is sealed, its searchable values digested and its identity
// checked against every other item's.
//
// An update whose item keeps every value an index holds (a value stored again, most often)
// writes the item's row alone, so it changes one page instead of one per index; new value data
// alone for a data item is written by row id, without reading the old value or its identity.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "platform/foundation/Value.h"
#include "platform/security/KeychainDatabase.h"
#include "platform/security/KeychainKeyring.h"
#include "platform/security/KeychainQuery.h"
#include "platform/security/SecurityTypes.h"

namespace platform::security {

class KeychainItems {
public:
    using Bytes = platform::foundation::Bytes;
    using Dictionary = platform::foundation::Dictionary;
    using Value = platform::foundation::Value;
    using Param = KeychainQuery::Param;

    // An item as the store reads it.
    struct Row {
        sqlite3_int64 id = 0;
        std::string itemClass;
        Dictionary attributes;
        Bytes value;  // opened
        int kind = KeychainQuery::kNoValue;
        int protection = KeychainQuery::kDeviceKey;
    };

    // An item about to be written.
    struct Record {
        std::string itemClass;
        Dictionary attributes;
        Bytes value;  // plain; wiped after use
        int kind = KeychainQuery::kNoValue;
        int protection = KeychainQuery::kDeviceKey;
        std::optional<Bytes> keyId;  // digest of the key's public half, or of a certificate

        ~Record();
    };

    KeychainItems(std::unique_ptr<KeychainDatabase> database, std::unique_ptr<KeychainKeyring> keys);

    const KeychainDatabase& database() const { return *database_; }
    const KeychainKeyring& keys() const { return *keys_; }

    // The items the query matches in insertion order (the first only unless `all`), their
    // values opened when `withValues`. errSecDecode for an item that does not open.
    OSStatus select(const Value& query, bool all, bool withValues, std::vector<Row>& rows) const;
    // Writes the record as a new item (its row id into `newId`) or over the item `existing`;
    // errSecDuplicateItem when another item has its identity.
    OSStatus write(const Record& record, std::optional<sqlite3_int64> existing, sqlite3_int64* newId) const;
    // Replaces the stored value of a data item, sealed as before (its class, kind and protection
    // stay); the attributes and every indexed column are left as they are.
    OSStatus writeValue(const Row& row, const Bytes& value) const;
    // Deletes every item the query matches; errSecItemNotFound when there is none.
    OSStatus remove(const Value& query) const;

private:
    bool isDuplicate(const Record& record, const Bytes& ident, std::optional<sqlite3_int64> self) const;
    bool indexedColumnsUnchanged(sqlite3_int64 id, const std::vector<Param>& values, const Param& ident) const;

    std::unique_ptr<KeychainDatabase> database_;
    std::unique_ptr<KeychainKeyring> keys_;
};

}  // namespace platform::security
