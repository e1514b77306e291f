/*
 * Tests two keychain wrappers built on SecItem. KeychainEntry keeps attributes and data of one
 * generic-password item per identifier, and KeychainTextStore keeps named texts under a service
 * name. env.restart stands for a new process: values written before it are read back by new
 * wrappers, and even by the same store object, so they live in the keychain, not in the wrapper.
 * Writes go through at once, and a refused write keeps the old value and logs its status without
 * the value.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/security/SecItem.h"
#include "platform/support/KeychainEntry.h"
#include "platform/support/KeychainTextStore.h"
#include "platform/support/SystemLog.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::security;
using platform::foundation::Value;
using platform::support::KeychainEntry;
using platform::support::KeychainTextStore;
using orvella::testing::FreshTest;

class KeychainEntryTest : public FreshTest {};

TEST_F(KeychainEntryTest, AttributesAreWrittenAtOnceAndReadBackByAnotherWrapper) {
    KeychainEntry wrapper("org.example.host");
    // A new identifier has no service value yet; value_or turns the absent string into an empty
    // one.
    EXPECT_TRUE(wrapper.objectForKey(kSecAttrService).stringValue().value_or("").empty());

    // The record is an opaque string to the keychain and is never parsed here.
    const std::string record = R"({"user-1":"d~~s~~a~~r~~1.0"})";
    EXPECT_EQ(wrapper.setObject(record, kSecAttrService), errSecSuccess);
    EXPECT_EQ(wrapper.objectForKey(kSecAttrService).stringValue(), record);

    // The keychain already holds it: a second wrapper (a new process) reads it back.
    env.restart();
    KeychainEntry reopened("org.example.host");
    EXPECT_EQ(reopened.objectForKey(kSecAttrService).stringValue(), record);
    // The generic attribute holds the identifier the wrapper was built with.
    EXPECT_EQ(reopened.objectForKey(kSecAttrGeneric).stringValue(), "org.example.host");

    // Replacing it updates the one entry; absent values are ignored.
    EXPECT_EQ(reopened.setObject("", kSecAttrService), errSecSuccess);
    EXPECT_EQ(reopened.setObject(Value(), kSecAttrService), errSecSuccess);
    EXPECT_EQ(reopened.objectForKey(kSecAttrService).stringValue(), "");
    // kSecValueData is the item's secret data, written through the same call as attributes.
    EXPECT_EQ(reopened.setObject("secret-text", kSecValueData), errSecSuccess);

    // Listing every generic-password item with its attributes shows that the replacements updated
    // one item instead of adding more.
    Value query;
    query.set(kSecClass, kSecClassGenericPassword);
    query.set(kSecMatchLimit, kSecMatchLimitAll);
    query.set(kSecReturnAttributes, true);
    Value all;
    ASSERT_EQ(SecItemCopyMatching(query, &all), errSecSuccess);
    EXPECT_EQ(all.size(), 1u);

    // A third wrapper sees both the emptied service and the data, so both writes reached the
    // keychain.
    KeychainEntry third("org.example.host");
    EXPECT_EQ(third.objectForKey(kSecAttrService).stringValue(), "");
    EXPECT_EQ(third.objectForKey(kSecValueData).stringValue(), "secret-text");
}

TEST_F(KeychainEntryTest, EntriesOfOtherIdentifiersStayApartAndResetRemovesOnlyOne) {
    KeychainEntry a("id.a");
    KeychainEntry b("id.b");
    ASSERT_EQ(a.setObject("A", kSecAttrService), errSecSuccess);
    ASSERT_EQ(b.setObject("B", kSecAttrService), errSecSuccess);
    EXPECT_EQ(KeychainEntry("id.a").objectForKey(kSecAttrService).stringValue(), "A");
    EXPECT_EQ(KeychainEntry("id.b").objectForKey(kSecAttrService).stringValue(), "B");

    // Reset removes only a's item: the same wrapper and a new one both read empty, and b is
    // untouched.
    EXPECT_EQ(a.resetKeychainItem(), errSecSuccess);
    EXPECT_EQ(a.objectForKey(kSecAttrService).stringValue(), "");
    EXPECT_EQ(KeychainEntry("id.a").objectForKey(kSecAttrService).stringValue(), "");
    EXPECT_EQ(KeychainEntry("id.b").objectForKey(kSecAttrService).stringValue(), "B");
    // A refused write keeps the previous value and is reported without the value.
    platform::foundation::Value notAnAttribute;
    // A Value built by append is not a plain string, and a write of it is refused.
    notAnAttribute.append("s3cr3t-part");
    OSStatus refused = b.setObject(notAnAttribute, kSecAttrService);
    EXPECT_NE(refused, errSecSuccess);
    EXPECT_EQ(b.objectForKey(kSecAttrService).stringValue(), "B");
    // The last log line carries the refused status number, and no line anywhere holds any of the
    // value's text.
    auto lines = platform::support::SystemLog::shared().lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(std::to_string(refused)), std::string::npos);
    for (const auto& line : lines) EXPECT_EQ(line.find("s3cr3t"), std::string::npos);

    // After a reset the entry is created again on the next write.
    EXPECT_EQ(a.setObject("A2", kSecAttrService), errSecSuccess);
    EXPECT_EQ(KeychainEntry("id.a").objectForKey(kSecAttrService).stringValue(), "A2");
}

class KeychainTextStoreTest : public FreshTest {};

TEST_F(KeychainTextStoreTest, NamedTextsAreWrittenReadReplacedAndRemoved) {
    KeychainTextStore store("sdk.store");
    // status starts at 1 to show that string() sets it even when nothing is found.
    OSStatus status = 1;
    // A name never written gives no value and errSecItemNotFound.
    EXPECT_FALSE(store.string("zephal_clientsecret", &status).has_value());
    EXPECT_EQ(status, errSecItemNotFound);

    EXPECT_EQ(store.setString("zephal_clientsecret", std::string("s3cr3t")), errSecSuccess);
    EXPECT_EQ(store.setString("zephal_accesstokenfirsttimeapprun", std::string("tok-1")), errSecSuccess);
    EXPECT_EQ(store.string("zephal_clientsecret", &status), "s3cr3t");
    EXPECT_EQ(status, errSecSuccess);
    // Writing an existing name replaces its text.
    EXPECT_EQ(store.setString("zephal_accesstokenfirsttimeapprun", std::string("tok-2")), errSecSuccess);
    EXPECT_EQ(store.string("zephal_accesstokenfirsttimeapprun"), "tok-2");
    // Another service does not see them.
    EXPECT_FALSE(KeychainTextStore("other").string("zephal_clientsecret").has_value());

    // The same store object reads from the keychain after restart.
    env.restart();
    EXPECT_EQ(store.string("zephal_clientsecret"), "s3cr3t");
    // An absent text removes the name; removing a missing name is no error.
    EXPECT_EQ(store.setString("zephal_clientsecret", std::nullopt), errSecSuccess);
    EXPECT_FALSE(store.string("zephal_clientsecret", &status).has_value());
    EXPECT_EQ(status, errSecItemNotFound);
    // Removing a name that is already gone still returns errSecSuccess, and removeAll clears the
    // other name.
    EXPECT_EQ(store.remove("zephal_clientsecret"), errSecSuccess);
    EXPECT_EQ(store.removeAll(), errSecSuccess);
    EXPECT_FALSE(store.string("zephal_accesstokenfirsttimeapprun").has_value());
    // The empty text is a value of its own.
    EXPECT_EQ(store.setString("empty", std::string()), errSecSuccess);
    EXPECT_EQ(store.string("empty"), "");
}

TEST(KeychainTextStoreStatusTest, StatusTexts) {
    EXPECT_EQ(KeychainTextStore::statusText(errSecSuccess), "No error.");
    EXPECT_EQ(KeychainTextStore::statusText(errSecItemNotFound), "The specified item could not be found in the keychain.");
    // The duplicate-item text equals what SecCopyErrorMessageString gives for the same status.
    EXPECT_EQ(KeychainTextStore::statusText(errSecDuplicateItem), SecCopyErrorMessageString(errSecDuplicateItem));
    // An unknown status gives the fixed text "Unhandled Error".
    EXPECT_EQ(KeychainTextStore::statusText(-99999), "Unhandled Error");
}

}  // namespace
