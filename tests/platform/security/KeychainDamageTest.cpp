// The keychain's files damaged, orphaned or unwritable: the store refuses to work with them
// (every operation reports errSecNotAvailable), says once on standard error which file is wrong
// and why, and leaves every file exactly as it was, so that the files can be restored; a store
// of the earlier schema is upgraded in place.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/security/KeychainStore.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecItem.h"
#include "platform/security/SecKey.h"
#include "support/FileSystemFaults.h"
#include "support/TestEnvironment.h"
#include "platform/security/SQLiteHandles.h"

using namespace platform::security;
using orvella::testing::directoryNames;
using orvella::testing::FreshTest;
using orvella::testing::snapshotFiles;
using orvella::testing::StandardErrorCapture;
using orvella::testing::writeFileBytes;
using platform::device::DeviceProfile;
using platform::foundation::Bytes;
using platform::foundation::DataDirectory;
using platform::foundation::Value;

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kStoreFiles = {"keychain.db", "keychain.key", "secure-element.key"};

Value passwordQuery() {
    return Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}, {kSecAttrAccount, "acct"}};
}

// A store with a password and a key pair of the secure element (sealed under its own key).
void fillStore() {
    Value item = passwordQuery();
    item.set(kSecValueData, Value(Bytes{'k', 'e', 'p', 't'}));
    ASSERT_EQ(SecItemAdd(item, nullptr), errSecSuccess);
    DeviceProfile::current().setSecureElement(true);
    Value privateAttrs{{kSecAttrLabel, "element-key"}, {kSecAttrIsPermanent, true}};
    privateAttrs.set(kSecAttrAccessControl, Value(SecAccessControlCreateWithFlags(
                                                kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly, kSecAccessControlPrivateKeyUsage)));
    SecKeyRef pub, priv;
    ASSERT_EQ(SecKeyGeneratePair(Value{{kSecAttrKeyType, kSecAttrKeyTypeEC},
                                       {kSecAttrKeySizeInBits, 256},
                                       {kSecAttrTokenID, kSecAttrTokenIDSecureEnclave},
                                       {kSecPrivateKeyAttrs, privateAttrs}},
                                 &pub, &priv),
              errSecSuccess);
}

// The store's items as a lookup sees them: the password's text and whether the element key is found.
std::string readBack() {
    Value query = passwordQuery();
    query.set(kSecReturnData, true);
    Value result;
    OSStatus status = SecItemCopyMatching(query, &result);
    if (status != errSecSuccess) return "status " + std::to_string(status);
    std::string text(result.data().begin(), result.data().end());
    DeviceProfile::current().setSecureElement(true);
    Value key;
    status = SecItemCopyMatching(Value{{kSecClass, kSecClassKey}, {kSecAttrLabel, "element-key"}, {kSecReturnRef, true}}, &key);
    return text + (status == errSecSuccess && key.objectAs<SecKey>() ? " + element key" : " (no element key)");
}

std::string path(const std::string& name) { return DataDirectory::file(name); }

void truncateTo(const std::string& name, off_t size) { ASSERT_EQ(::truncate(path(name).c_str(), size), 0); }

// The bytes [from, to) of the file replaced by random ones (the same every run).
void scramble(const std::string& name, std::size_t from, std::size_t to) {
    auto files = snapshotFiles(DataDirectory::path(), {name});
    ASSERT_TRUE(files[name].bytes.has_value());
    std::string bytes = *files[name].bytes;
    ASSERT_LE(to, bytes.size()) << name << " is smaller than expected";
    std::mt19937 random(7);
    for (std::size_t i = from; i < to; ++i) bytes[i] = static_cast<char>(random() & 0xff);
    writeFileBytes(path(name), bytes);
}

std::size_t sizeOf(const std::string& name) { return static_cast<std::size_t>(fs::file_size(path(name))); }

}  // namespace

using KeychainDamageTest = FreshTest;

// Each case: what was done to the files, the file the report names and a part of its cause.
TEST_F(KeychainDamageTest, DamagedOrOrphanedFilesAreRefusedLeftAsTheyAreAndWorkAgainOnceRestored) {
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* file;
        const char* cause;
    };
    const Case cases[] = {
        {"keychain.db cut to half its size", [] { truncateTo("keychain.db", static_cast<off_t>(sizeOf("keychain.db") / 2)); },
         "keychain.db", "damaged"},
        {"keychain.db overwritten with random bytes", [] { scramble("keychain.db", 0, sizeOf("keychain.db")); },
         "keychain.db", "damaged"},
        {"page 2 of keychain.db overwritten", [] { scramble("keychain.db", 4096, 8192); }, "keychain.db", "damaged"},
        {"keychain.db emptied beside its key", [] { truncateTo("keychain.db", 0); }, "keychain.db", "is empty"},
        {"keychain.db deleted beside its key", [] { fs::remove(path("keychain.db")); }, "keychain.db", "is missing"},
        {"keychain.key cut short", [] { truncateTo("keychain.key", 16); }, "keychain.key", "damaged"},
        {"keychain.key deleted beside a store with items", [] { fs::remove(path("keychain.key")); }, "keychain.key",
         "is missing"},
        {"secure-element.key cut short", [] { truncateTo("secure-element.key", 5); }, "secure-element.key", "damaged"},
        {"secure-element.key deleted beside an element key", [] { fs::remove(path("secure-element.key")); },
         "secure-element.key", "is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvella::testing::TempDir directory;  // a store of its own
        DataDirectory::setPath(directory.path());
        env.restart();
        fillStore();
        ASSERT_EQ(readBack(), "kept + element key");
        env.restart();  // everything on disk, the store closed
        const auto sound = snapshotFiles(DataDirectory::path(), kStoreFiles);
        c.damage();
        const auto damaged = snapshotFiles(DataDirectory::path(), kStoreFiles);
        const auto names = directoryNames(DataDirectory::path());

        StandardErrorCapture standardError;
        Value found;
        EXPECT_EQ(SecItemCopyMatching(passwordQuery(), &found), errSecNotAvailable);
        Value other{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}, {kSecAttrAccount, "new"}};
        EXPECT_EQ(SecItemAdd(other, nullptr), errSecNotAvailable);
        EXPECT_EQ(SecItemUpdate(passwordQuery(), Value{{kSecAttrLabel, "x"}}), errSecNotAvailable);
        EXPECT_EQ(SecItemDelete(passwordQuery()), errSecNotAvailable);
        KeychainStore::shared().close();
        const auto lines = standardError.lines();

        EXPECT_EQ(snapshotFiles(DataDirectory::path(), kStoreFiles), damaged) << "the files are left as they were";
        EXPECT_EQ(directoryNames(DataDirectory::path()), names) << "nothing is made beside them";
        std::vector<std::string> reports;
        for (const auto& line : lines)
            if (line.rfind("keychain: ", 0) == 0) reports.push_back(line);
        EXPECT_EQ(reports.size(), 1u) << "one line however often the store is asked: " << ::testing::PrintToString(lines);
        for (const auto& report : reports) {
            EXPECT_EQ(report.rfind("keychain: " + path(c.file) + ": ", 0), 0u) << report;
            EXPECT_NE(report.find(c.cause), std::string::npos) << report;
        }

        // Put back, the files are the store they were.
        for (const auto& [name, file] : sound) writeFileBytes(path(name), *file.bytes);
        env.restart();
        EXPECT_EQ(readBack(), "kept + element key");
        env.restart();  // closed before its directory goes
    }
    DataDirectory::setPath(env.dataDirectory());
}

// A new key is written to a temporary file and put in place only once whole: a write that
// fails (here: the disk is full) leaves no key file, and the next start makes a sound one.
TEST_F(KeychainDamageTest, AKeyWriteThatFailsLeavesNoKeyFileBehind) {
    Value item = passwordQuery();
    item.set(kSecValueData, Value(Bytes{'k', 'e', 'p', 't'}));
    ASSERT_EQ(SecItemAdd(item, nullptr), errSecSuccess);
    // A second connection keeps the store's shared-memory and log files as they are, so that
    // opening the store again needs no file to grow: only the key's write meets the full disk.
    int rc = SQLITE_OK;
    sqlite::Db hold = sqlite::open(path("keychain.db"), SQLITE_OPEN_READWRITE, rc);
    ASSERT_EQ(rc, SQLITE_OK);
    sqlite3* other = hold.get();
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM items", nullptr, nullptr, nullptr), SQLITE_OK);
    KeychainStore::shared().close();
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    // No item is sealed under the secure element's key yet: a missing one may be made anew.
    fs::remove(path("secure-element.key"));

    {
        StandardErrorCapture standardError;
        orvella::testing::FileSizeLimit diskFull(16);
        Value found;
        EXPECT_EQ(SecItemCopyMatching(passwordQuery(), &found), errSecNotAvailable);
        KeychainStore::shared().close();
    }
    EXPECT_FALSE(fs::exists(path("secure-element.key"))) << "no key file, not a part of one";
    for (const auto& name : directoryNames(DataDirectory::path()))
        EXPECT_EQ(name.rfind("secure-element.key", 0), std::string::npos) << name << " left behind";

    hold.reset();
    Value query = passwordQuery();
    query.set(kSecReturnData, true);
    Value found;
    ASSERT_EQ(SecItemCopyMatching(query, &found), errSecSuccess);
    EXPECT_EQ(found, Value(Bytes{'k', 'e', 'p', 't'}));
    EXPECT_EQ(sizeOf("secure-element.key"), 32u);
    struct stat st {};
    ASSERT_EQ(::stat(path("secure-element.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A store written before the identity column: opened, it gets the column and its index, keeps
// its items, and its items still count for the identity check of an add.
TEST_F(KeychainDamageTest, AStoreOfTheEarlierSchemaIsUpgradedInPlace) {
    SecKeyRef pub, priv;
    ASSERT_EQ(SecKeyGeneratePair(Value{{kSecAttrKeyType, kSecAttrKeyTypeEC}, {kSecAttrKeySizeInBits, 256}}, &pub, &priv),
              errSecSuccess);
    auto keyItem = [&](const std::string& label) {
        return Value{{kSecClass, kSecClassKey}, {kSecValueRef, Value(priv)}, {kSecAttrLabel, label}};
    };
    Value item = passwordQuery();
    item.set(kSecValueData, Value(Bytes{'k', 'e', 'p', 't'}));
    ASSERT_EQ(SecItemAdd(item, nullptr), errSecSuccess);
    for (const char* label : {"copy-1", "copy-2"}) ASSERT_EQ(SecItemAdd(keyItem(label), nullptr), errSecSuccess);
    env.restart();

    // The file as the earlier schema left it.
    {
        int rc = SQLITE_OK;
        const sqlite::Db db = sqlite::open(path("keychain.db"), SQLITE_OPEN_READWRITE, rc);
        ASSERT_EQ(rc, SQLITE_OK);
        sqlite3* raw = db.get();
        ASSERT_EQ(sqlite3_exec(raw,
                               "DROP INDEX items_by_identity; ALTER TABLE items DROP COLUMN ident; PRAGMA user_version = 0",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(raw);
    }

    EXPECT_EQ(SecItemAdd(item, nullptr), errSecDuplicateItem);
    EXPECT_EQ(SecItemAdd(keyItem("copy-2"), nullptr), errSecDuplicateItem);
    EXPECT_EQ(SecItemAdd(keyItem("copy-3"), nullptr), errSecSuccess);
    Value all;
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassKey}, {kSecValueRef, Value(priv)}, {kSecMatchLimit, kSecMatchLimitAll},
                                        {kSecReturnAttributes, true}},
                                  &all),
              errSecSuccess);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all.at(i).get(kSecAttrLabel), Value("copy-" + std::to_string(i + 1))) << "insertion order";
    env.restart();

    int rc = SQLITE_OK;
    const sqlite::Db db = sqlite::open(path("keychain.db"), SQLITE_OPEN_READONLY, rc);
    ASSERT_EQ(rc, SQLITE_OK);
    auto number = [&](const char* sql) {
        const sqlite::Stmt s = sqlite::prepare(db.get(), sql);
        return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int(s.get(), 0) : -1;
    };
    EXPECT_EQ(number("PRAGMA user_version"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM items WHERE ident IS NULL OR length(ident) != 32"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'items_by_identity'"), 1);
}
