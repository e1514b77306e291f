#pragma once

// The opening of the keychain store's files in the data directory (internal header):
// keychain.db, keychain.key and secure-element.key, found sound, made where none of them holds
// anything, or refused.
//
// A store that cannot be used is refused whole, never repaired or made anew over what is there:
// a damaged database (PRAGMA quick_check) or one that is not a database, a key file of another
// size, a database emptied or gone beside its key, a key gone beside a database with items (or
// the element's key beside element keys), a file that cannot be read or written. Nothing is
// written before these checks pass, not even the checkpoint of closing, so that the files stay
// byte for byte as they were and can be restored. A new store is made with its database first
// and on disk, then its keys, so that a key file never stands beside a database that a crash
// could leave empty.

#include <memory>
#include <optional>
#include <string>

#include "platform/security/KeychainItems.h"

namespace platform::security {

class KeychainFiles {
public:
    // Why the store cannot be used: the file and the cause (never a value).
    struct Failure {
        std::string file;
        std::string cause;
    };

    // The store of the current data directory, open and at the current schema; null with the
    // failure when it cannot be used.
    static std::unique_ptr<KeychainItems> open(Failure& failure);

private:
    // Absent when the file is a sound SQLite database; else why not, on one line.
    static std::optional<std::string> soundness(sqlite3* db);
};

}  // namespace platform::security
