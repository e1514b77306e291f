/*
 * Checks that each KeyPairAttributes text constant reads as its fixed text, whether reached
 * through its static accessor or through its nested-type member. Also checks that six of the
 * record's optional text fields start absent, keep whatever text they are given and are cleared by
 * absent. The second test walks the fields through a table of getter and setter member pointers,
 * so a new field needs only one more pair there.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Keystead/KeyPairAttributes.h"

namespace {

using keystead::KeyPairAttributes;

TEST(KeyPairAttributesTest, ConstantsHaveTheirFixedTexts) {
    // The accessor's string is bound by reference, so the check reads the accessor's own object;
    // the member is a C string and is turned into a std::string in the loop.
    struct Case {
        const std::string& classOperation;
        const char* member;
        const char* text;
    };
    // Sizes are texts of bit counts such as "1024" or "521", not numbers, so callers compare them
    // as strings.
    const Case cases[] = {
        {KeyPairAttributes::RSA(), KeyPairAttributes::KeyType::RSA, "RSA"},
        {KeyPairAttributes::EC(), KeyPairAttributes::KeyType::EC, "EC"},
        {KeyPairAttributes::Hardware(), KeyPairAttributes::KeyStorage::Hardware, "Hardware"},
        {KeyPairAttributes::Software(), KeyPairAttributes::KeyStorage::Software, "Software"},
        {KeyPairAttributes::SoftwareLocalAuthentication(), KeyPairAttributes::KeyStorage::SoftwareLocalAuthentication,
         "SoftwareLocalAuthentication"},
        {KeyPairAttributes::None(), KeyPairAttributes::KeyStorage::None, "None"},
        {KeyPairAttributes::RSA_1024(), KeyPairAttributes::KeySize::RSA_1024, "1024"},
        {KeyPairAttributes::RSA_2048(), KeyPairAttributes::KeySize::RSA_2048, "2048"},
        {KeyPairAttributes::RSA_3072(), KeyPairAttributes::KeySize::RSA_3072, "3072"},
        {KeyPairAttributes::RSA_4096(), KeyPairAttributes::KeySize::RSA_4096, "4096"},
        {KeyPairAttributes::EC_256(), KeyPairAttributes::KeySize::EC_256, "256"},
        {KeyPairAttributes::EC_384(), KeyPairAttributes::KeySize::EC_384, "384"},
        {KeyPairAttributes::EC_521(), KeyPairAttributes::KeySize::EC_521, "521"},
        // The class operation carries "Type", the text does not.
        {KeyPairAttributes::DefualtAuthenticationType(), KeyPairAttributes::KeyAuthenticationType::DefualtAuthentication,
         "DefualtAuthentication"},
        {KeyPairAttributes::BiometricOnly(), KeyPairAttributes::KeyAuthenticationType::BiometricOnly, "BiometricOnly"},
        {KeyPairAttributes::PasscodeOnly(), KeyPairAttributes::KeyAuthenticationType::PasscodeOnly, "PasscodeOnly"},
    };
    // Both forms must equal the same text, so an accessor and its member cannot drift apart
    // without a failure here.
    for (const auto& c : cases) {
        EXPECT_EQ(c.classOperation, c.text);
        EXPECT_EQ(std::string(c.member), c.text);
    }
    // Created once and shared.
    EXPECT_EQ(&KeyPairAttributes::EC(), &KeyPairAttributes::EC());
}

TEST(KeyPairAttributesTest, FieldsStartAbsentAndAbsentClearsThem) {
    auto record = std::make_shared<KeyPairAttributes>();
    using Getter = std::optional<std::string> (KeyPairAttributes::*)() const;
    using Setter = void (KeyPairAttributes::*)(std::optional<std::string>);
    // Each pair joins the getter and setter of one field; a pair crossing two fields would fail
    // the second loop, because every field gets a distinct value.
    const std::pair<Getter, Setter> fields[] = {
        {&KeyPairAttributes::keyLabel, &KeyPairAttributes::setKeyLabel},
        {&KeyPairAttributes::keyType, &KeyPairAttributes::setKeyType},
        {&KeyPairAttributes::keySize, &KeyPairAttributes::setKeySize},
        {&KeyPairAttributes::keyAuthenticationType, &KeyPairAttributes::setKeyAuthenticationType},
        {&KeyPairAttributes::keyStorageType, &KeyPairAttributes::setKeyStorageType},
        {&KeyPairAttributes::keyApplicationTag, &KeyPairAttributes::setKeyApplicationTag},
    };
    // i gives the fields the values "value 0" to "value 5" in table order, so a setter writing
    // into the wrong field shows up as a mismatch.
    int i = 0;
    for (const auto& [get, set] : fields) {
        // Read before this field's own setter runs, so it also proves that setting the earlier
        // fields left the later ones absent.
        EXPECT_EQ(((*record).*get)(), std::nullopt);
        ((*record).*set)("value " + std::to_string(i));
        ++i;
    }
    // Each field holds its own value; nothing is checked (an unknown text and "" are kept).
    i = 0;
    // i++ inside the expression walks the same 0 to 5 order as the setting loop.
    for (const auto& [get, set] : fields) EXPECT_EQ(((*record).*get)(), "value " + std::to_string(i++));
    record->setKeyType("ECDSA");
    EXPECT_EQ(record->keyType(), "ECDSA");
    record->setKeyLabel("");
    EXPECT_EQ(record->keyLabel(), "");
    // Clearing a field that holds a value proves absent works on a filled record, not only on a
    // new one.
    for (const auto& [get, set] : fields) {
        ((*record).*set)(std::nullopt);
        EXPECT_EQ(((*record).*get)(), std::nullopt);
    }
}

}  // namespace
