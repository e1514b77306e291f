#pragma once

// The keychain store's table and its indexes (internal header), and the upgrade of a store
// written by an earlier version.
//
// One table, `items`: the searchable columns (keyed digests, see KeychainQuery), the sealed
// attribute dictionary and value, what the value is and under which key it is sealed, and the
// item's identity digest. Lookups go through indexes instead of reading every item: by label,
// by application tag, by service and account, by key digest, and by identity (the check of an
// add). They hold the keyed digests only, nothing searchable in the clear, and their entries for
// one value follow the row id (never reused), so the first match in insertion order is found
// without sorting.
//
// The schema's version is the database's user_version: 0 before the identity column, 1 with it.

#include <array>
#include <string>

#include "platform/security/KeychainDatabase.h"
#include "platform/security/KeychainKeyring.h"

namespace platform::security {

class KeychainSchema {
public:
    static constexpr int kVersion = 1;

    // Creates the table and its lookup indexes where they are missing; false with the SQLite
    // cause when they cannot be written.
    static bool create(const KeychainDatabase& database, std::string& cause);
    // Brings a store of an earlier version to this one in one transaction: the identity column,
    // filled from the digests its items already hold, and its index. False with the cause.
    static bool upgrade(const KeychainDatabase& database, const KeychainKeyring& keys, std::string& cause);

    // The columns the lookup indexes hold besides the identity: an update that keeps all of
    // them (and the identity) need not touch any index entry.
    static const std::array<const char*, 6>& indexedColumns();
    static bool isIndexed(const char* column);
};

}  // namespace platform::security
