#pragma once

#include <memory>
#include <mutex>

#include "platform/foundation/Value.h"
#include "platform/security/SecurityTypes.h"

namespace platform::security {

class KeychainItems;

// The keychain's SQLite store (keychain.db in the data directory, mode 0600), behind the
// SecItem functions.
//
// At rest: every item's value (password data, key material, certificates) and its full
// attribute dictionary are sealed with AES-256-GCM under a key of this installation
// (keychain.key, a 0600 file of random bytes in the data directory); private keys of the
// secure element are sealed under a key of their own (secure-element.key) that no operation
// exports. The searchable attribute columns hold keyed digests (HMAC-SHA-256) of the values, so
// matching is exact while labels, accounts and services do not sit in the clear either. Every
// statement binds its values as parameters; column names come from a fixed table.
//
// A store that cannot be used is refused whole, never repaired or made anew over what is there:
// a damaged database, a damaged key file, a database emptied or gone beside its key, a key gone
// beside a database with items, a file that cannot be read or written. Every operation then
// answers errSecNotAvailable, the files stay byte for byte as they were (so that they can be
// restored), and one line on standard error names the file and the cause, once for as long as
// the cause stays the same. A new store is made only where none of its files holds anything.
//
// This class holds the open store and the four operations, serialised under one lock. The parts
// are units of their own: KeychainFiles opens the files or refuses them, KeychainSchema makes
// and upgrades the table, KeychainItems reads and writes rows over KeychainDatabase (the
// connection, its statements and transactions) with KeychainKeyring's keys, KeychainResults
// shapes what a lookup hands back, DecodedKeyCache keeps decoded keys, KeychainSealing and
// KeychainQuery seal values and build the SQL.
class KeychainStore {
public:
    static KeychainStore& shared();

    OSStatus add(const platform::foundation::Value& attributes, platform::foundation::Value* result);
    OSStatus copyMatching(const platform::foundation::Value& query, platform::foundation::Value* result);
    OSStatus update(const platform::foundation::Value& query, const platform::foundation::Value& changes);
    OSStatus remove(const platform::foundation::Value& query);

    // Closes the file; the next call opens the store of the current data directory.
    void close();
    // Forgets the keys decoded so far (as under memory pressure): the next lookup of each key
    // decodes it again.
    void dropDecodedKeys();

private:
    KeychainStore();
    // Opens the store when it is not open; false (and one line on standard error naming the
    // file and the cause) when it cannot be used.
    bool openLocked();
    std::mutex mutex_;
    std::unique_ptr<KeychainItems> items_;  // null while the store is closed or cannot be used
};

}  // namespace platform::security
