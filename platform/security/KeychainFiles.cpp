/*
 * Opens the keychain store from its three files in a fixed order. The key files are loaded first,
 * then the database is checked against them, then opened read-write and checked by quick_check and
 * by which items it holds. Only after every check passes is it switched to WAL, given its schema,
 * checkpointed, given any missing key, and upgraded. Every refusal goes through fail, which fills
 * the Failure and returns null. Two guards declared early run their destructors on every way out:
 * one wipes the secrets, the other removes log files that a refused open made.
 */
#include "platform/security/KeychainFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/foundation/DataDirectory.h"
#include "platform/security/KeychainSchema.h"
#include "platform/security/KeychainSealing.h"

namespace platform::security {

using platform::foundation::Bytes;
using platform::foundation::DataDirectory;
using Sealing = KeychainSealing;

std::unique_ptr<KeychainItems> KeychainFiles::open(Failure& failure) {
    const std::string dbPath = DataDirectory::file("keychain.db");
    const std::string keyPath = DataDirectory::file("keychain.key");
    const std::string elementPath = DataDirectory::file("secure-element.key");
    // Returning nullptr lets each refusal be a single `return fail(...)`, converted to a null
    // unique_ptr.
    auto fail = [&failure](const std::string& file, std::string cause) {
        failure = Failure{file, std::move(cause)};
        return nullptr;
    };
    // The loaded and newly made secrets are wiped on every way out, success included; only what
    // derive makes from them outlives this function.
    struct Secrets {
        std::optional<Bytes> master, element;
        ~Secrets() {
            if (master) Sealing::wipe(*master);
            if (element) Sealing::wipe(*element);
        }
    } secrets;
    std::string cause;
    // No secret with an empty cause means the file is not there, so the store is new; no secret
    // with a cause refuses the store.
    secrets.master = Sealing::loadSecret(keyPath, &cause);
    if (!secrets.master && !cause.empty()) return fail(keyPath, cause + "; the store is left as it is");
    secrets.element = Sealing::loadSecret(elementPath, &cause);
    if (!secrets.element && !cause.empty()) return fail(elementPath, cause + "; the store is left as it is");

    struct stat st {};
    const bool dbThere = ::stat(dbPath.c_str(), &st) == 0;
    // ENOENT only means there is no database yet; any other stat error refuses.
    if (!dbThere && errno != ENOENT) return fail(dbPath, std::string("cannot be read: ") + std::strerror(errno));
    // A key beside a missing or zero-length database is refused; with no key and no database the
    // store is made anew below.
    if (secrets.master && (!dbThere || st.st_size == 0))
        return fail(dbPath, std::string(dbThere ? "is empty" : "is missing") +
                                " while keychain.key exists: the items it held are gone; the store is not made "
                                "anew, restore keychain.db from a copy");
    if (!Sealing::ensurePrivateFile(dbPath, &cause)) return fail(dbPath, cause);

    // Reading the database makes its log and shared-memory files: when the store is refused
    // they go again (after the connection), unless they were there before or hold anything.
    struct Leftovers {
        std::string wal, shm;
        bool walBefore = false, shmBefore = false, keep = false;
        // The WAL file goes only when it is new and empty; the shared-memory file goes whenever it
        // is new, since it holds no committed data.
        ~Leftovers() {
            if (keep) return;
            struct stat w {};
            if (!walBefore && ::stat(wal.c_str(), &w) == 0 && w.st_size == 0) ::unlink(wal.c_str());
            if (!shmBefore) ::unlink(shm.c_str());
        }
    } leftovers{dbPath + "-wal", dbPath + "-shm"};
    // Recorded before the open, which makes these files.
    leftovers.walBefore = ::access(leftovers.wal.c_str(), F_OK) == 0;
    leftovers.shmBefore = ::access(leftovers.shm.c_str(), F_OK) == 0;

    int rc = SQLITE_OK;
    sqlite::Db connection = sqlite::open(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, rc);
    // Declared after the leftovers, so that the connection is closed before they go.
    auto database = std::make_unique<KeychainDatabase>(dbPath, std::move(connection));
    sqlite3* raw = database->handle();
    // A connection may exist even when the open fails, so causeOf gets both it (possibly null) and
    // rc.
    if (rc != SQLITE_OK) return fail(dbPath, "cannot be opened: " + KeychainDatabase::causeOf(raw, rc));
    // Until the checks below pass, closing must not write to the file either.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Waits up to 5000 ms for another connection's lock before a statement fails with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    if (auto problem = soundness(raw)) return fail(dbPath, *problem);
    // The key checks depend on what the database holds: without an items table, or with no rows, a
    // missing key is simply made; the element key is demanded only by items with protection 2.
    const bool hasTable = database->anyRow("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'items'");
    if (!secrets.master && hasTable && database->anyRow("SELECT 1 FROM items LIMIT 1"))
        return fail(keyPath, "is missing while keychain.db holds items sealed under it: no new key is made; "
                             "restore keychain.key from a copy");
    if (!secrets.element && hasTable && database->anyRow("SELECT 1 FROM items WHERE protection = 2 LIMIT 1"))
        return fail(elementPath, "is missing while keychain.db holds secure-element keys sealed under it: no new "
                                 "key is made; restore secure-element.key from a copy");

    // Sound: from here on the store may be written.
    // Write-ahead logging keeps each committed write cheap; a crash still loses nothing
    // that was committed before the last checkpoint-safe sync.
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    // Switching to WAL is the first write; its result is not checked, and schema creation reports
    // any write failure.
    if (!KeychainSchema::create(*database, cause)) return fail(dbPath, "cannot be written: " + cause);
    if (!secrets.master || !secrets.element) {
        // A key is made only once the store it belongs to is on disk: a key file never
        // stands beside a database that a crash could leave empty.
        if (sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr) != SQLITE_OK)
            return fail(dbPath, "cannot be written: " + KeychainDatabase::causeOf(raw));
    }
    // The new secret is assigned into secrets, so it is wiped on return as well.
    if (!secrets.master && !(secrets.master = Sealing::createSecret(keyPath, &cause))) return fail(keyPath, cause);
    if (!secrets.element && !(secrets.element = Sealing::createSecret(elementPath, &cause)))
        return fail(elementPath, cause);
    auto keys = KeychainKeyring::derive(*secrets.master, *secrets.element);
    if (!keys) return fail(keyPath, "no keys could be derived from it");
    if (!KeychainSchema::upgrade(*database, *keys, cause)) return fail(dbPath, "cannot be upgraded: " + cause);
    // From here closing may checkpoint again, and the log files stay.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    leftovers.keep = true;
    return std::make_unique<KeychainItems>(std::move(database), std::move(keys));
}

// quick_check(1) stops at the first problem, so the report stays short.
std::optional<std::string> KeychainFiles::soundness(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &raw, nullptr);
    // Owns the statement, null or not, so it is finalised on every return.
    sqlite::Stmt s(raw);
    if (rc == SQLITE_OK) rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        std::string result = text ? text : "";
        if (result == "ok") return std::nullopt;
        // Line breaks are flattened and SQLite's 25-character "*** in database main *** " prefix
        // is cut, so the failure stays on one line.
        for (char& c : result)
            if (c == '\n' || c == '\r') c = ' ';
        if (auto at = result.find("*** in database main *** "); at != std::string::npos) result.erase(at, 25);
        return "damaged (" + result + "); the store is left as it is";
    }
    // A prepare or step error with a damaged or non-database file counts as damage; any other is
    // classed by failedStep, so a full disk reads as "cannot be written".
    const int primary = rc & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return "damaged (" + KeychainDatabase::causeOf(db, rc) + "); the store is left as it is";
    return std::string(KeychainDatabase::failedStep(db, rc, "cannot be read")) + ": " + KeychainDatabase::causeOf(db, rc);
}

}  // namespace platform::security
