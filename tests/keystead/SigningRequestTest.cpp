/*
 * Checks SigningRequest and SignedResponse as plain records. Every field starts absent, setters
 * store any value unchecked (empty ones included) and replace earlier values, and key references
 * are shared, so a replaced key is released. someKey builds a real public EC key from a fixed
 * point for the records to hold.
 */
#include <memory>

#include <gtest/gtest.h>

#include "Keystead/SignedResponse.h"
#include "Keystead/SigningRequest.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"
#include "support/TestEnvironment.h"

namespace {

using keystead::SignedResponse;
using keystead::SigningRequest;
namespace sec = platform::security;

// A throw-away EC key reference (the P-256 generator point).
sec::SecKeyRef someKey() {
    // Uncompressed point form: the byte 0x04 followed by the x and y coordinates.
    platform::foundation::Bytes point = {0x04};
    const char* x = "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296";
    const char* y = "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";
    for (const char* hex : {x, y}) {
        // Converts each coordinate two hex characters at a time and appends the bytes after the
        // prefix.
        for (int i = 0; hex[i] != 0; i += 2) point.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return sec::SecKeyCreateWithData(point, sec::kSecAttrKeyTypeEC, sec::SecKey::Class::Public);
}

class SigningRecordsTest : public orvella::testing::FreshTest {};

TEST_F(SigningRecordsTest, NewRecordsHaveEveryFieldAbsent) {
    SigningRequest request;
    EXPECT_EQ(request.privateKey(), nullptr);
    EXPECT_EQ(request.digest(), std::nullopt);
    EXPECT_EQ(request.keyType(), std::nullopt);
    EXPECT_EQ(request.digestAlgorithm(), std::nullopt);
    SignedResponse response;
    EXPECT_EQ(response.signedData(), std::nullopt);
    EXPECT_EQ(response.status(), std::nullopt);
    EXPECT_EQ(response.secKeyReference(), nullptr);
    // Reading an absent status never reads as success.
    EXPECT_NE(response.getStatus(), 0);
}

TEST_F(SigningRecordsTest, SettersStoreAndReplaceValues) {
    auto request = std::make_shared<SigningRequest>();
    request->setDigestWithADigest({});
    ASSERT_TRUE(request->digest().has_value());  // an empty digest is stored as such
    EXPECT_TRUE(request->getDigest().empty());
    request->setDigestWithADigest({1, 2, 255});
    request->setDigestWithADigest({9});
    EXPECT_EQ(request->getDigest(), std::vector<std::uint8_t>{9});
    request->setKeyTypeWithAKeyType("rsa");
    EXPECT_EQ(request->getKeyType(), "rsa");  // not checked, not changed
    request->setKeyTypeWithAKeyType("");
    EXPECT_EQ(request->keyType(), std::optional<std::string>(""));
    request->setDigestAlgorithmWithADigestAlgoritm("SHA384");
    EXPECT_EQ(request->getDigestAlgorithm(), "SHA384");

    auto response = std::make_shared<SignedResponse>();
    // Any int32 status is stored and read back unchanged, including both extremes.
    for (std::int32_t status : {0, -25300, -26275, -50, -128, -25293, -25291, INT32_MIN, INT32_MAX}) {
        response->setStatusWithS(status);
        EXPECT_EQ(response->getStatus(), status);
    }
    response->setSignedDataWithSData({0xde, 0xad});
    // Setting empty data leaves the field present with an empty value, not absent.
    response->setSignedDataWithSData({});
    ASSERT_TRUE(response->signedData().has_value());
    EXPECT_TRUE(response->getSigendData().empty());
}

TEST_F(SigningRecordsTest, ReplacedKeysAreGivenUp) {
    auto first = someKey();
    ASSERT_NE(first, nullptr);
    std::weak_ptr<sec::SecKey> firstWatch = first;
    auto second = someKey();

    auto request = std::make_shared<SigningRequest>();
    auto response = std::make_shared<SignedResponse>();
    request->setPrivateKeyWithAPrivateKey(first);
    response->setSecKeyReferenceWithSec(first);
    // After this reset only the two records keep the key alive, which the weak_ptr observes.
    first.reset();
    EXPECT_FALSE(firstWatch.expired());  // both records hold it
    request->setPrivateKeyWithAPrivateKey(second);
    EXPECT_FALSE(firstWatch.expired());
    response->setSecKeyReferenceWithSec(second);
    // The key expires only once the second record has replaced it, which shows that each record
    // held its own reference.
    EXPECT_TRUE(firstWatch.expired());
    EXPECT_EQ(request->getPrivateKey(), second);
    EXPECT_EQ(response->getSecKeyReference(), second);

    std::weak_ptr<sec::SecKey> secondWatch = second;
    second.reset();
    request.reset();
    response.reset();
    // With the test's reference and both records gone, nothing else keeps the second key alive.
    EXPECT_TRUE(secondWatch.expired());
}

}  // namespace
