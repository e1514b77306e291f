/*
 * Tests of the keychain calls SecItemAdd, SecItemCopyMatching, SecItemUpdate and SecItemDelete,
 * each run on the FreshTest fixture, whose env.restart() closes the store with its data on disk.
 * Small helpers build generic password items and public key items, and the matching key queries,
 * so that each test only adds its own attributes and return keys. The tests cover the statuses
 * each call reports, which attributes make up an item's identity for duplicate checks, the shapes
 * a lookup returns, first-match and match-all order, and persistence across a reopen. They also
 * cover that neither secrets nor searchable attributes appear in the clear in the files, that SQL
 * metacharacters in labels are matched literally, and that threads can share one store.
 */
#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "SecurityTestSupport.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/security/KeychainStore.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecItem.h"
#include "platform/security/SecKey.h"
#include "support/TestEnvironment.h"

using namespace platform::security;
using platform::foundation::Array;
using platform::foundation::Bytes;
using platform::foundation::DataDirectory;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using orvella::testing::FreshTest;

namespace {

// Copies the characters one by one, with no terminator, so the result compares equal to data
// stored from the same text.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The identity of such an item is its class, service and account: AddFindUpdateDeleteStatuses
// shows a second add with the same pair is a duplicate whatever its data, while another account is
// a new item.
Value password(const std::string& service, const std::string& account, const std::string& secret) {
    return Value{{kSecClass, kSecClassGenericPassword},
                 {kSecAttrService, service},
                 {kSecAttrAccount, account},
                 {kSecValueData, bytesOf(secret)}};
}

// The key type is read from the key itself, so a publicKeyQuery given the same type string finds
// the item; IsPermanent is set so the add stores it in the keychain.
Value publicKeyItem(const SecKeyRef& key, const std::string& tag) {
    return Value{{kSecClass, kSecClassKey},
                 {kSecAttrKeyType, key->keyType()},
                 {kSecAttrKeyClass, kSecAttrKeyClassPublic},
                 {kSecAttrApplicationTag, tag},
                 {kSecValueRef, Value(key)},
                 {kSecAttrIsPermanent, true}};
}

// Carries no kSecValueRef, so it matches every public key item of that type and tag; callers add
// the return keys and match limit they need.
Value publicKeyQuery(const std::string& keyType, const std::string& tag) {
    return Value{{kSecClass, kSecClassKey},
                 {kSecAttrKeyType, keyType},
                 {kSecAttrApplicationTag, tag},
                 {kSecAttrKeyClass, kSecAttrKeyClassPublic}};
}

}  // namespace

using KeychainTest = FreshTest;

// Before any add, lookup, delete and update all report errSecItemNotFound, and a failed lookup
// leaves the result absent.
TEST_F(KeychainTest, AddFindUpdateDeleteStatuses) {
    Value query{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}, {kSecAttrAccount, "acct"}};
    Value result;
    EXPECT_EQ(SecItemCopyMatching(query, &result), errSecItemNotFound);
    EXPECT_TRUE(result.isAbsent());
    EXPECT_EQ(SecItemDelete(query), errSecItemNotFound);
    EXPECT_EQ(SecItemUpdate(query, Value{{kSecValueData, bytesOf("x")}}), errSecItemNotFound);

    // Same service and account with other data is a duplicate, so data is no part of the identity.
    EXPECT_EQ(SecItemAdd(password("svc", "acct", "one"), nullptr), errSecSuccess);
    EXPECT_EQ(SecItemAdd(password("svc", "acct", "two"), nullptr), errSecDuplicateItem);
    EXPECT_EQ(SecItemAdd(password("svc", "other", "two"), nullptr), errSecSuccess) << "another account is another item";

    Value q = query;
    q.set(kSecReturnData, true);
    ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
    EXPECT_EQ(result, Value(bytesOf("one")));

    // Only the data is replaced; the read back through q, which asks for data, shows "three".
    EXPECT_EQ(SecItemUpdate(query, Value{{kSecValueData, bytesOf("three")}}), errSecSuccess);
    ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
    EXPECT_EQ(result, Value(bytesOf("three")));
    // Moving an item onto another's identity is refused and changes nothing.
    EXPECT_EQ(SecItemUpdate(query, Value{{kSecAttrAccount, "other"}}), errSecDuplicateItem);
    // After the refused move the item is still found under its old account.
    ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
    // A generic attribute changes in place.
    EXPECT_EQ(SecItemUpdate(query, Value{{kSecAttrGeneric, "app.id"}}), errSecSuccess);
    // The query names neither service nor account, so finding the item by the generic attribute
    // alone and reading back "acct" shows the generic update reached this very item.
    Value byGeneric{{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, "app.id"}, {kSecReturnAttributes, true}};
    ASSERT_EQ(SecItemCopyMatching(byGeneric, &result), errSecSuccess);
    EXPECT_EQ(result.get(kSecAttrAccount), Value("acct"));

    // Once deleted, the same data query reports errSecItemNotFound.
    EXPECT_EQ(SecItemDelete(query), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(q, &result), errSecItemNotFound);
}

// An update that leaves every looked-up attribute as it was writes the item alone; one that
// changes a looked-up attribute moves the item in every lookup. Either way each lookup and the
// identity check of an add see the item as it now is.
TEST_F(KeychainTest, UpdatesKeepEveryLookupTrue) {
    // A failed lookup yields an absent Value, so isAbsent below means "not found".
    auto found = [](const char* account) {
        Value q{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}, {kSecAttrAccount, account}, {kSecReturnData, true}};
        Value result;
        return SecItemCopyMatching(q, &result) == errSecSuccess ? result : Value();
    };
    // Matches the one item by its identity; every update below goes through it until the account
    // itself is changed.
    const Value byAccount{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}, {kSecAttrAccount, "acct"}};
    ASSERT_EQ(SecItemAdd(password("svc", "acct", "one"), nullptr), errSecSuccess);

    // The value, then a generic attribute, twice each: the item keeps its place in every lookup.
    for (const char* value : {"two", "three"}) {
        // After each value change the item is still found by its account, and a new add with the
        // same identity is still refused as a duplicate.
        ASSERT_EQ(SecItemUpdate(byAccount, Value{{kSecValueData, bytesOf(value)}}), errSecSuccess);
        EXPECT_EQ(found("acct"), Value(bytesOf(value)));
        EXPECT_EQ(SecItemAdd(password("svc", "acct", "again"), nullptr), errSecDuplicateItem);
    }
    for (const char* generic : {"g1", "g2"}) {
        // The second round replaces g1 with g2; finding the item by g2 and getting the latest data
        // shows the generic lookup follows the change.
        ASSERT_EQ(SecItemUpdate(byAccount, Value{{kSecAttrGeneric, generic}}), errSecSuccess);
        Value byGeneric{{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, generic}, {kSecReturnData, true}};
        Value result;
        ASSERT_EQ(SecItemCopyMatching(byGeneric, &result), errSecSuccess);
        EXPECT_EQ(result, Value(bytesOf("three")));
    }

    // The account: found by the new one only, and the old one is free for another item.
    ASSERT_EQ(SecItemUpdate(byAccount, Value{{kSecAttrAccount, "moved"}}), errSecSuccess);
    // After the move no item answers to the old account.
    EXPECT_TRUE(found("acct").isAbsent());
    EXPECT_EQ(found("moved"), Value(bytesOf("three")));
    // The moved item now owns the identity svc/moved, while svc/acct is free and takes a new item
    // whose data is kept apart from the moved one.
    EXPECT_EQ(SecItemAdd(password("svc", "moved", "x"), nullptr), errSecDuplicateItem);
    EXPECT_EQ(SecItemAdd(password("svc", "acct", "four"), nullptr), errSecSuccess);
    EXPECT_EQ(found("acct"), Value(bytesOf("four")));
    EXPECT_EQ(found("moved"), Value(bytesOf("three")));
}

// New value data replaces the stored value of every matching item, those stored with a value and
// those stored without one alike; the attributes stay, and the new values read back once the store
// has been opened again.
TEST_F(KeychainTest, NewValueDataReplacesTheValueOfEveryMatchingItemAndOutlivesAReopen) {
    // The label is set so the check after the reopen can show attributes survive a value change.
    Value withValue = password("svc", "acct", "one");
    withValue.set(kSecAttrLabel, "kept label");
    ASSERT_EQ(SecItemAdd(withValue, nullptr), errSecSuccess);
    // Added with no value data, to show an update can give a value to an item that had none.
    ASSERT_EQ(SecItemAdd(Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}, {kSecAttrAccount, "bare"}}, nullptr),
              errSecSuccess);
    // A different service, so the update below must leave it alone.
    ASSERT_EQ(SecItemAdd(password("other", "acct", "untouched"), nullptr), errSecSuccess);

    // The query names only class and service, so it matches both svc items and replaces both their
    // values in one call.
    ASSERT_EQ(SecItemUpdate(Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}}, Value{{kSecValueData, bytesOf("two")}}),
              errSecSuccess);
    // Closing makes the reads below open the store again, so they see what was written rather than
    // anything held in memory.
    KeychainStore::shared().close();

    // With both return keys set, a match comes back as a dictionary holding the data and the
    // attributes; on failure the lambda returns an absent Value, whose get yields nothing that
    // equals the expected values.
    auto item = [](const char* service, const char* account) {
        Value q{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, service}, {kSecAttrAccount, account},
                {kSecReturnData, true}, {kSecReturnAttributes, true}};
        Value result;
        return SecItemCopyMatching(q, &result) == errSecSuccess ? result : Value();
    };
    EXPECT_EQ(item("svc", "acct").get(kSecValueData), Value(bytesOf("two")));
    EXPECT_EQ(item("svc", "acct").get(kSecAttrLabel), Value("kept label"));
    // The item stored without a value now reads back the new one.
    EXPECT_EQ(item("svc", "bare").get(kSecValueData), Value(bytesOf("two")));
    EXPECT_EQ(item("other", "acct").get(kSecValueData), Value(bytesOf("untouched")));
    // Changing the data did not change the identity, so svc/acct still rejects a new add.
    EXPECT_EQ(SecItemAdd(password("svc", "acct", "again"), nullptr), errSecDuplicateItem);
}

// Each malformed item must be refused with errSecParam instead of being stored or reported as not
// found.
TEST_F(KeychainTest, BadParametersAreRefused) {
    // This key supplies a valid kSecValueRef, so the cases that use it fail on their class or on a
    // mistyped attribute, not on a missing key.
    SecKeyRef key = security_test::ephemeralKey(kSecAttrKeyTypeEC, 256);
    const struct {
        const char* name;
        Value item;
    } cases[] = {
        {"no class", Value{{kSecAttrService, "s"}, {kSecValueData, bytesOf("x")}}},
        {"unknown class", Value{{kSecClass, "inet"}, {kSecValueData, bytesOf("x")}}},
        {"class not a text", Value{{kSecClass, 7}}},
        {"key without value", Value{{kSecClass, kSecClassKey}, {kSecAttrLabel, "l"}}},
        {"key as a password", Value{{kSecClass, kSecClassGenericPassword}, {kSecValueRef, Value(key)}}},
        {"certificate from junk", Value{{kSecClass, kSecClassCertificate}, {kSecValueData, bytesOf("junk")}}},
        {"access control not an object", Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrAccessControl, "x"}}},
        {"size not a number", Value{{kSecClass, kSecClassKey}, {kSecAttrKeySizeInBits, "big"}, {kSecValueRef, Value(key)}}},
    };
    // The scoped trace names the failing case in the test output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecItemAdd(c.item, nullptr), errSecParam);
    }
    Value result;
    // A lookup with no class and a delete with an unknown class are refused the same way as the
    // adds.
    EXPECT_EQ(SecItemCopyMatching(Value{{kSecAttrLabel, "l"}}, &result), errSecParam);
    EXPECT_EQ(SecItemDelete(Value{{kSecClass, "nope"}}), errSecParam);
}

// A single return key yields the bare value; two or more yield a dictionary whose members are
// named v_Data, v_Ref and v_PersistentRef.
TEST_F(KeychainTest, ReturnShapesOfAKeyItem) {
    // Only the public halves are kept; the EC and RSA keys are stored under different tags so each
    // lookup below finds one item.
    SecKeyRef ecPublic, rsaPublic;
    security_test::ephemeralKey(kSecAttrKeyTypeEC, 256, &ecPublic);
    security_test::ephemeralKey(kSecAttrKeyTypeRSA, 1024, &rsaPublic);
    ASSERT_EQ(SecItemAdd(publicKeyItem(ecPublic, "tag.ec"), nullptr), errSecSuccess);
    ASSERT_EQ(SecItemAdd(publicKeyItem(rsaPublic, "tag.rsa"), nullptr), errSecSuccess);

    // One lookup per case: the return keys set, the kind of value expected and the members a
    // dictionary must hold.
    struct Case {
        const char* name;
        std::vector<std::string> returns;
        Value::Kind kind;
        std::vector<std::string> members;  // for dictionaries
    };
    // "attributes alone" is a dictionary too, but of item attributes, so it is checked for class
    // and tag rather than for v_ members.
    const Case cases[] = {
        {"data alone", {kSecReturnData}, Value::Kind::Data, {}},
        {"reference alone", {kSecReturnRef}, Value::Kind::Object, {}},
        {"persistent reference alone", {kSecReturnPersistentRef}, Value::Kind::Data, {}},
        {"attributes alone", {kSecReturnAttributes}, Value::Kind::Dictionary, {kSecClass, kSecAttrApplicationTag}},
        {"data and reference", {kSecReturnData, kSecReturnRef}, Value::Kind::Dictionary, {"v_Data", "v_Ref"}},
        {"three kinds", {kSecReturnData, kSecReturnRef, kSecReturnPersistentRef}, Value::Kind::Dictionary,
         {"v_Data", "v_Ref", "v_PersistentRef"}},
    };
    // Each case starts from a query with no return keys, so keys from an earlier case cannot carry
    // over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value q = publicKeyQuery(kSecAttrKeyTypeEC, "tag.ec");
        for (const auto& r : c.returns) q.set(r, true);
        Value result;
        ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
        ASSERT_EQ(result.kind(), c.kind);
        for (const auto& m : c.members) EXPECT_TRUE(result.contains(m)) << m;
        // Only combined returns must hold exactly one member per return key; an attributes
        // dictionary may hold any number of attributes.
        if (c.kind == Value::Kind::Dictionary && c.returns.size() > 1) {
            EXPECT_EQ(result.size(), c.returns.size()) << "no extra members";
        }
    }

    // "v_Data" of a public key is its external representation.
    Value q = publicKeyQuery(kSecAttrKeyTypeEC, "tag.ec");
    // All three return keys at once, so the data, the reference and the persistent reference below
    // belong to one match.
    q.set(kSecReturnData, true);
    q.set(kSecReturnRef, true);
    q.set(kSecReturnPersistentRef, true);
    Value result;
    ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
    // A P-256 public key in uncompressed point form is 65 bytes: the 0x04 prefix then 32 bytes
    // each of X and Y.
    const Bytes& point = result.get("v_Data").data();
    ASSERT_EQ(point.size(), 65u);
    EXPECT_EQ(point[0], 0x04);
    EXPECT_EQ(point, *SecKeyCopyExternalRepresentation(ecPublic));
    // The returned reference must be a public key whose external form is the same point.
    auto ref = result.get("v_Ref").objectAs<SecKey>();
    ASSERT_TRUE(ref);
    EXPECT_FALSE(ref->isPrivate());
    EXPECT_EQ(*SecKeyCopyExternalRepresentation(ref), point);
    // The persistent reference finds the same item again.
    Value byPersistent{{kSecClass, kSecClassKey}, {kSecValuePersistentRef, result.get("v_PersistentRef")},
                       {kSecReturnData, true}};
    // A query by persistent reference alone, with the class, finds the same item and returns its
    // data.
    Value again;
    ASSERT_EQ(SecItemCopyMatching(byPersistent, &again), errSecSuccess);
    EXPECT_EQ(again, Value(point));

    // An RSA public key's data is parsed as a PKCS#1 RSAPublicKey; p ending at the buffer's end
    // shows no bytes trail it.
    q = publicKeyQuery(kSecAttrKeyTypeRSA, "tag.rsa");
    q.set(kSecReturnData, true);
    ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
    const Bytes& der = result.data();
    const unsigned char* p = der.data();
    EVP_PKEY* rsa = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(rsa, nullptr) << "PKCS#1 RSAPublicKey";
    EXPECT_EQ(p, der.data() + der.size());
    EVP_PKEY_free(rsa);

    // The key type is part of the query: the RSA tag under the EC type finds nothing.
    EXPECT_EQ(SecItemCopyMatching(publicKeyQuery(kSecAttrKeyTypeEC, "tag.rsa"), &result), errSecItemNotFound);
}

// Two keys share one tag, so the tag alone matches both and the order of the results is what is
// tested.
TEST_F(KeychainTest, FirstMatchInInsertionOrderAndLimitAll) {
    SecKeyRef first, second;
    security_test::ephemeralKey(kSecAttrKeyTypeEC, 256, &first);
    security_test::ephemeralKey(kSecAttrKeyTypeEC, 256, &second);
    ASSERT_EQ(SecItemAdd(publicKeyItem(first, "shared"), nullptr), errSecSuccess);
    ASSERT_EQ(SecItemAdd(publicKeyItem(second, "shared"), nullptr), errSecSuccess);
    // The same key again under the same tag is the same item.
    EXPECT_EQ(SecItemAdd(publicKeyItem(first, "shared"), nullptr), errSecDuplicateItem);

    // publicKeyQuery carries no key, so it matches both stored items.
    Value q = publicKeyQuery(kSecAttrKeyTypeEC, "shared");
    q.set(kSecReturnData, true);
    Value result;
    ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
    // Without a match limit only the first match, the one added first, comes back.
    EXPECT_EQ(result, Value(*SecKeyCopyExternalRepresentation(first)));

    // With kSecMatchLimitAll the result is an array in insertion order, so index 1 holds the key
    // added second.
    q.set(kSecMatchLimit, kSecMatchLimitAll);
    ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
    ASSERT_TRUE(result.isArray());
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.at(1), Value(*SecKeyCopyExternalRepresentation(second)));

    // A query naming the key itself matches only its item.
    Value byRef{{kSecClass, kSecClassKey}, {kSecValueRef, Value(second)}};
    // Deleting by kSecValueRef removes only the second key's item; with the limit removed, the tag
    // query then returns the first key again.
    EXPECT_EQ(SecItemDelete(byRef), errSecSuccess);
    q.remove(kSecMatchLimit);
    ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
    EXPECT_EQ(result, Value(*SecKeyCopyExternalRepresentation(first)));
}

// Three items share the tag "gone" and one other stays under "kept".
TEST_F(KeychainTest, DeleteRemovesEveryMatchIgnoresReturnKeysAndNeverReportsDuplicate) {
    for (int i = 0; i < 3; ++i) {
        SecKeyRef pub;
        security_test::ephemeralKey(kSecAttrKeyTypeEC, 256, &pub);
        ASSERT_EQ(SecItemAdd(publicKeyItem(pub, "gone"), nullptr), errSecSuccess);
    }
    SecKeyRef keep;
    security_test::ephemeralKey(kSecAttrKeyTypeEC, 256, &keep);
    ASSERT_EQ(SecItemAdd(publicKeyItem(keep, "kept"), nullptr), errSecSuccess);

    // Return keys on a delete query are ignored rather than refused.
    Value del = publicKeyQuery(kSecAttrKeyTypeEC, "gone");
    del.set(kSecReturnRef, true);
    del.set(kSecReturnData, true);
    EXPECT_EQ(SecItemDelete(del), errSecSuccess);
    // All three matches went in the first delete, so the second finds nothing.
    EXPECT_EQ(SecItemDelete(del), errSecItemNotFound);
    Value result;
    EXPECT_EQ(SecItemCopyMatching(publicKeyQuery(kSecAttrKeyTypeEC, "gone"), &result), errSecItemNotFound);
    EXPECT_EQ(SecItemCopyMatching(publicKeyQuery(kSecAttrKeyTypeEC, "kept"), &result), errSecSuccess);
}

// The certificate's alias goes in the application tag, and the identity check ignores the value
// data.
TEST_F(KeychainTest, CertificateStoreItemsReplaceByAliasWithoutMatchingOnData) {
    // The SDK keeps certificates as key items whose key class is the certificate class.
    auto item = [](const std::string& alias, const std::string& data) {
        return Value{{kSecClass, kSecClassKey},
                     {kSecAttrKeyClass, kSecClassCertificate},
                     {kSecAttrApplicationTag, alias},
                     {kSecValueData, Value(Bytes(data.begin(), data.end()))},
                     {kSecReturnData, true}};
    };
    Value result;
    // The item itself carries kSecReturnData, so the add fills result with the stored data.
    ASSERT_EQ(SecItemAdd(item("DEVICE1", "first"), &result), errSecSuccess);
    EXPECT_EQ(result, Value(bytesOf("first"))) << "an add asked for data hands it back";
    // The same alias with new data: duplicate, then delete with the same query and add again.
    ASSERT_EQ(SecItemAdd(item("DEVICE1", "second"), nullptr), errSecDuplicateItem);
    // The delete query holds "second" while the stored data is "first"; it still succeeds because
    // value data is not part of the match.
    ASSERT_EQ(SecItemDelete(item("DEVICE1", "second")), errSecSuccess);
    ASSERT_EQ(SecItemAdd(item("DEVICE1", "second"), nullptr), errSecSuccess);

    Value lookup{{kSecClass, kSecClassKey},
                 {kSecAttrKeyClass, kSecClassCertificate},
                 {kSecAttrApplicationTag, "DEVICE1"},
                 {kSecReturnData, true}};
    ASSERT_EQ(SecItemCopyMatching(lookup, &result), errSecSuccess);
    EXPECT_EQ(result, Value(bytesOf("second")));
    // A tag given as bytes is the same tag.
    lookup.set(kSecAttrApplicationTag, bytesOf("DEVICE1"));
    // The tag matches whether given as text or as bytes with the same content.
    EXPECT_EQ(SecItemCopyMatching(lookup, &result), errSecSuccess);
}

// The password and the permanent private key are written, the store is restarted, and both must be
// found again.
TEST_F(KeychainTest, ItemsPersistAcrossARestartInA0600File) {
    ASSERT_EQ(SecItemAdd(password("svc", "acct", "kept"), nullptr), errSecSuccess);
    SecKeyRef pub, priv;
    ASSERT_EQ(SecKeyGeneratePair(Value{{kSecAttrKeyType, kSecAttrKeyTypeEC},
                                       {kSecAttrKeySizeInBits, 256},
                                       {kSecPrivateKeyAttrs, Value{{kSecAttrLabel, "L"}, {kSecAttrIsPermanent, true}}}},
                                 &pub, &priv),
              errSecSuccess);
    // Closes the store; the lookups below read what was on disk.
    env.restart();

    Value result;
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"},
                                        {kSecAttrAccount, "acct"}, {kSecReturnData, true}},
                                  &result),
              errSecSuccess);
    EXPECT_EQ(result, Value(bytesOf("kept")));
    // The private key is found by key class and label alone, and its derived public key must equal
    // the one generated before the restart.
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassKey}, {kSecAttrKeyClass, kSecAttrKeyClassPrivate},
                                        {kSecAttrLabel, "L"}, {kSecReturnRef, true}},
                                  &result),
              errSecSuccess);
    auto key = result.objectAs<SecKey>();
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->isPrivate());
    EXPECT_EQ(*SecKeyCopyExternalRepresentation(SecKeyCopyPublicKey(key)), *SecKeyCopyExternalRepresentation(pub));

    // Each of the three store files must be readable and writable by its owner only.
    for (const char* name : {"keychain.db", "keychain.key", "secure-element.key"}) {
        struct stat st {};
        ASSERT_EQ(::stat(DataDirectory::file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

// The private key, the password data, a label and a service are all written, then the raw database
// file is searched for them.
TEST_F(KeychainTest, NothingSecretSitsInTheClearInTheStore) {
    SecKeyRef pub, priv;
    ASSERT_EQ(SecKeyGeneratePair(Value{{kSecAttrKeyType, kSecAttrKeyTypeRSA},
                                       {kSecAttrKeySizeInBits, 1024},
                                       {kSecPrivateKeyAttrs,
                                        Value{{kSecAttrLabel, "visible-label"}, {kSecAttrIsPermanent, true}}}},
                                 &pub, &priv),
              errSecSuccess);
    ASSERT_EQ(SecItemAdd(password("token-service", "me", "s3cr3t-token-value"), nullptr), errSecSuccess);
    // Restarting flushes the store so the file read below holds everything written.
    env.restart();  // everything is on disk

    Bytes file = security_test::readFile(DataDirectory::file("keychain.db"));
    ASSERT_FALSE(file.empty());
    // Plain byte search over the whole file, done once per needle.
    auto contains = [&](const Bytes& needle) {
        return std::search(file.begin(), file.end(), needle.begin(), needle.end()) != file.end();
    };
    // A 24-byte slice from the middle of the private key's external form stands in for the whole
    // key: finding it would show key bytes stored in the clear.
    Bytes privateDer = *SecKeyCopyExternalRepresentation(priv);
    // Any 24-byte window of the private key would do; take one from the middle (the primes).
    Bytes window(privateDer.begin() + static_cast<long>(privateDer.size() / 2),
                 privateDer.begin() + static_cast<long>(privateDer.size() / 2 + 24));
    EXPECT_FALSE(contains(window));
    EXPECT_FALSE(contains(bytesOf("s3cr3t-token-value")));
    // The label and service are attributes a lookup can search by, yet they must not appear in the
    // clear either.
    EXPECT_FALSE(contains(bytesOf("visible-label")));
    EXPECT_FALSE(contains(bytesOf("token-service")));
}

// Ten thousand items: every lookup still finds the first match in insertion order, whichever
// attribute it searches by (the indexed label and account, the generic attribute that has no
// index), also after items were removed and added again; and nothing searchable is in the file.
TEST_F(KeychainTest, TenThousandItemsKeepInsertionOrderAndNoSearchableValueInTheClear) {
    // Item i gets label i%97, account i%13 and generic i%7, so the first item of group g is item
    // g, and each group holds many later items too.
    constexpr int kItems = 10000, kLabels = 97, kAccounts = 13, kGenerics = 7;
    auto item = [](int i) {
        return Value{{kSecClass, kSecClassGenericPassword},
                     {kSecAttrService, "needle-service-" + std::to_string(i)},
                     {kSecAttrAccount, "needle-account-" + std::to_string(i % kAccounts)},
                     {kSecAttrLabel, "needle-label-" + std::to_string(i % kLabels)},
                     {kSecAttrGeneric, "needle-generic-" + std::to_string(i % kGenerics)},
                     {kSecValueData, bytesOf(std::to_string(i))}};
    };
    // The item number is the stored value, so each lookup tells which item it found.
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(SecItemAdd(item(i), nullptr), errSecSuccess) << i;

    // The value of the first match of one attribute, as the item number.
    auto first = [](const std::string& attribute, const std::string& value) {
        Value result;
        if (SecItemCopyMatching(Value{{kSecClass, kSecClassGenericPassword}, {attribute, value}, {kSecReturnData, true}},
                                &result) != errSecSuccess)
            return -1;
        // Returns the found item's number, or -1 if the lookup failed.
        return std::stoi(std::string(result.data().begin(), result.data().end()));
    };
    struct Case {
        const std::string& attribute;
        const char* prefix;
        int groups;
    };
    for (const Case& c : {Case{kSecAttrLabel, "needle-label-", kLabels}, Case{kSecAttrAccount, "needle-account-", kAccounts},
                          Case{kSecAttrGeneric, "needle-generic-", kGenerics}}) {
        SCOPED_TRACE(c.prefix);
        // For g below the group count, item g is the first in its group: label 5 must give 5 and
        // not 102.
        for (int g = 0; g < c.groups; ++g) EXPECT_EQ(first(c.attribute, c.prefix + std::to_string(g)), g);
    }
    Value all;
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrLabel, "needle-label-5"},
                                        {kSecReturnData, true}, {kSecMatchLimit, kSecMatchLimitAll}},
                                  &all),
              errSecSuccess);
    // Items with i%97 == 5 are 5, 102, ..., 9996; that is (10000 - 5 + 96) / 97 = 104 items.
    ASSERT_EQ(all.size(), static_cast<std::size_t>((kItems - 5 + kLabels - 1) / kLabels));
    // The k-th match is item 5 + 97k, so the whole list comes back in insertion order.
    for (std::size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ(all.at(k), Value(bytesOf(std::to_string(5 + static_cast<int>(k) * kLabels)))) << k;

    // The first item of label 3 goes and comes back: now it is the last of its label.
    ASSERT_EQ(SecItemDelete(Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "needle-service-3"}}),
              errSecSuccess);
    // Item 3 is the only one with service needle-service-3; once it is gone, the first of label 3
    // is item 100.
    EXPECT_EQ(first(kSecAttrLabel, "needle-label-3"), 3 + kLabels);
    // Item 3 added again goes after every existing item, so item 100 stays the first of label 3.
    ASSERT_EQ(SecItemAdd(item(3), nullptr), errSecSuccess);
    EXPECT_EQ(first(kSecAttrLabel, "needle-label-3"), 3 + kLabels);
    // Item 100's identity is still held, so adding it again is a duplicate.
    EXPECT_EQ(SecItemAdd(item(3 + kLabels), nullptr), errSecDuplicateItem);

    // The store is closed and reopened, so the order must come from the file itself.
    env.restart();  // everything in the file itself
    // Account 3 holds items 3, 16, ...; with item 3 now last, the first is 16. Account 4 is
    // untouched and still starts with item 4.
    EXPECT_EQ(first(kSecAttrAccount, "needle-account-3"), 3 + kAccounts);  // item 3 came back last
    EXPECT_EQ(first(kSecAttrAccount, "needle-account-4"), 4);
    // The log file is searched too; every searchable attribute begins with "needle-", so finding
    // that prefix in either file would show one stored in the clear.
    for (const char* name : {"keychain.db", "keychain.db-wal"}) {
        Bytes file = security_test::readFile(DataDirectory::file(name));
        const Bytes needle = bytesOf("needle-");
        EXPECT_EQ(std::search(file.begin(), file.end(), needle.begin(), needle.end()), file.end()) << name;
    }
}

// Every label is also used as the service and account, so each item has its own identity and can
// be added.
TEST_F(KeychainTest, LabelsWithQuotesAndSqlMetacharactersAreJustText) {
    // Includes the empty string and a ten-character string with a NUL in the middle, kept whole by
    // the length constructor.
    const std::vector<std::string> labels = {
        "it's", "\"quoted\"", "'; DROP TABLE items; --", "%", "_", "a%b", "x' OR '1'='1", "back\\slash", "",
        std::string("nul\0inside", 10),
    };
    for (std::size_t i = 0; i < labels.size(); ++i) {
        Value item{{kSecClass, kSecClassGenericPassword},
                   {kSecAttrService, labels[i]},
                   {kSecAttrAccount, labels[i]},
                   {kSecAttrLabel, labels[i]},
                   {kSecValueData, Value(Bytes{static_cast<std::uint8_t>(i)})}};
        ASSERT_EQ(SecItemAdd(item, nullptr), errSecSuccess) << i;
    }
    // Match-all with exactly one result shows that quotes, % and _ are not treated as SQL or
    // wildcards and the NUL does not cut the label short.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(i);
        Value q{{kSecClass, kSecClassGenericPassword}, {kSecAttrLabel, labels[i]}, {kSecReturnData, true},
                {kSecMatchLimit, kSecMatchLimitAll}};
        Value result;
        ASSERT_EQ(SecItemCopyMatching(q, &result), errSecSuccess);
        ASSERT_EQ(result.size(), 1u) << "exactly the item of this label";
        // The data byte is the label's index, so the single match is shown to be the right item.
        EXPECT_EQ(result.at(0), Value(Bytes{static_cast<std::uint8_t>(i)}));
    }
    // Deleting label "%" removes only that item, so the count of all items drops by one.
    EXPECT_EQ(SecItemDelete(Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrLabel, "%"}}), errSecSuccess);
    Value all;
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassGenericPassword}, {kSecMatchLimit, kSecMatchLimitAll},
                                        {kSecReturnAttributes, true}},
                                  &all),
              errSecSuccess);
    EXPECT_EQ(all.size(), labels.size() - 1);
}

// A known status has its message; errSecDuplicateItem has some text; an unknown status gives an
// empty string.
TEST_F(KeychainTest, ErrorMessagesHaveTextOnlyForKnownStatuses) {
    EXPECT_EQ(SecCopyErrorMessageString(errSecItemNotFound), "The specified item could not be found in the keychain.");
    EXPECT_FALSE(SecCopyErrorMessageString(errSecDuplicateItem).empty());
    EXPECT_TRUE(SecCopyErrorMessageString(-99999).empty());
}

// Four threads each add and read back ten items in one store at the same time.
TEST_F(KeychainTest, ConcurrentWritersAndReadersShareOneStore) {
    constexpr int kThreads = 4, kItems = 10;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // Accounts are "t-i", so no two threads ever add the same identity; every error is counted
        // in an atomic, since the threads increment it at once.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kItems; ++i) {
                std::string account = std::to_string(t) + "-" + std::to_string(i);
                if (SecItemAdd(password("shared-svc", account, account), nullptr) != errSecSuccess) ++failures;
                Value result;
                if (SecItemCopyMatching(Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrAccount, account},
                                              {kSecReturnData, true}},
                                        &result) != errSecSuccess ||
                    result != Value(bytesOf(account)))
                    ++failures;
            }
        });
    }
    // All threads must finish before the failure count and the item count are read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    Value all;
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "shared-svc"},
                                        {kSecMatchLimit, kSecMatchLimitAll}, {kSecReturnAttributes, true}},
                                  &all),
              errSecSuccess);
    // 4 threads by 10 items: all 40 adds must be stored, none lost or merged.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kItems));
}
