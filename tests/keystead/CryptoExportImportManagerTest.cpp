/*
 * Tests CryptoExportImportManager: export of raw public keys to DER SubjectPublicKeyInfo and PEM,
 * its ASN.1 length helpers, and import of a public key from a DER certificate. EC export picks its
 * header from the point length alone. RSA export wraps keys of the lengths tested, with lengths
 * computed for each. A parameterised suite compares exports of real keys with OpenSSL's encoding,
 * both in memory and through the openssl command line. The import tests register a trust anchor,
 * clear it in TearDown, and check the returned key and the progress lines printed to stdout.
 */
#include "Keystead/CryptoExportImportManager.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CertificateManagerTestKeys.h"
#include "platform/foundation/Base64.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecurityTypes.h"
#include "support/TestEnvironment.h"

namespace {

using certificate_test::fromHex;

namespace sec = platform::security;
using keystead::CryptoExportImportManager;
using certificate_test::Bytes;
using orvella::testing::FreshTest;
using orvella::testing::runCommand;

// A point of the given length: 0x04 followed by 0x5A filler.
Bytes point(std::size_t length) {
    Bytes b(length, 0x5A);
    b[0] = 0x04;
    return b;
}

// Takes the first n bytes, or all of them when shorter. A short DER then fails the comparison
// instead of being read past its end.
Bytes prefix(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + std::min(n, bytes.size())); }


TEST(CryptoExportImportManagerTest, EcHeaderFollowsThePointLength) {
    CryptoExportImportManager manager;
    struct Case {
        std::size_t pointLength;
        std::int64_t keySize;  // the size handed along; it does not pick the curve
        std::size_t derLength;
        Bytes start;
    };
    // DER size is the point length plus a header: 65 gives 91, 97 gives 120, 133 gives 158. Rows
    // whose keySize does not match (384 or 300 with 65 bytes, 256 with 97) must still start with
    // the header for the point's length. Those rows check only the leading bytes.
    const std::vector<Case> cases = {
        {65, 256, 91, fromHex("30 59 30 13 06 07 2A 86 48 CE 3D 02 01 06 08 2A 86 48 CE 3D 03 01 07 03 42 00")},
        {65, 384, 91, fromHex("30 59 30 13")},
        {65, 300, 91, fromHex("30 59 30 13")},
        {97, 384, 120, fromHex("30 76 30 10 06 07 2A 86 48 CE 3D 02 01 06 05 2B 81 04 00 22 03 62 00")},
        {97, 256, 120, fromHex("30 76")},
        {133, 521, 158, fromHex("30 81 9B 30 10 06 07 2A 86 48 CE 3D 02 01 06 05 2B 81 04 00 23 03 81 86 00")},
    };
    for (const Case& c : cases) {
        const Bytes raw = point(c.pointLength);
        auto der = manager.exportPublicKeyToDER(raw, sec::kSecAttrKeyTypeEC, c.keySize);
        ASSERT_TRUE(der.has_value()) << c.pointLength;
        EXPECT_EQ(der->size(), c.derLength);
        EXPECT_EQ(prefix(*der, c.start.size()), c.start);
        // The raw point must close the DER unchanged.
        EXPECT_EQ(Bytes(der->end() - static_cast<long>(raw.size()), der->end()), raw);
    }
}

TEST(CryptoExportImportManagerTest, UnusableInputGivesNoResult) {
    CryptoExportImportManager manager;
    // A point of no supported curve's length, or not uncompressed, has no header to go with it.
    for (const Bytes& raw : {Bytes{}, point(64), point(66), point(96), point(132), point(134), Bytes(65, 0x02)}) {
        EXPECT_FALSE(manager.exportPublicKeyToDER(raw, sec::kSecAttrKeyTypeEC, 256).has_value()) << raw.size();
        EXPECT_FALSE(manager.exportPublicKeyToPEM(raw, sec::kSecAttrKeyTypeEC, 256).has_value()) << raw.size();
    }
    // The attribute texts "EC"/"RSA" are not the platform's key-type constants.
    for (const std::string& type : {std::string("EC"), std::string("RSA"), std::string(), sec::kSecAttrKeyTypeEC + " "}) {
        EXPECT_FALSE(manager.exportPublicKeyToDER(point(65), type, 256).has_value()) << type;
        EXPECT_FALSE(manager.exportPublicKeyToPEM(point(65), type, 256).has_value()) << type;
    }
}

TEST(CryptoExportImportManagerTest, RsaWrapping) {
    CryptoExportImportManager manager;
    // The fixed 15-byte algorithm element that every expected RSA DER carries between the outer
    // header and the BIT STRING.
    const Bytes rsaHeader = fromHex("30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00");
    struct Case {
        std::size_t keyLength;
        Bytes outer;
        Bytes bitString;
        std::size_t total;
    };
    // For 270 bytes the BIT STRING holds 271 = 0x10F bytes, giving "03 82 01 0F 00". The outer
    // content is 15 + 4 + 271 = 290 = 0x122, for 294 bytes in all. For 100 bytes: 101 = 0x65,
    // content 15 + 2 + 101 = 118 = 0x76, total 120.
    for (const Case& c : std::vector<Case>{{270, fromHex("30 82 01 22"), fromHex("03 82 01 0F 00"), 294},
                                           {140, fromHex("30 81 9F"), fromHex("03 81 8D 00"), 162},
                                           {100, fromHex("30 76"), fromHex("03 65 00"), 120}}) {
        Bytes raw(c.keyLength, 0x33);
        // keySize 0 is passed; the expected RSA output depends only on the raw bytes.
        auto der = manager.exportPublicKeyToDER(raw, sec::kSecAttrKeyTypeRSA, 0);
        ASSERT_TRUE(der.has_value());
        Bytes expected = c.outer;
        expected.insert(expected.end(), rsaHeader.begin(), rsaHeader.end());
        expected.insert(expected.end(), c.bitString.begin(), c.bitString.end());
        expected.insert(expected.end(), raw.begin(), raw.end());
        EXPECT_EQ(*der, expected) << c.keyLength;
        EXPECT_EQ(der->size(), c.total);
    }
}

TEST(CryptoExportImportManagerTest, LengthEncodingAndByteCounts) {
    CryptoExportImportManager manager;
    struct Case {
        std::int64_t length;
        Bytes bytes;
    };
    // Lengths up to 127 use one byte. Above that comes 0x80 plus the byte count, then big-endian
    // bytes, so INT64_MAX takes eight and starts with 0x88.
    for (const Case& c : std::vector<Case>{{0, fromHex("00")},
                                           {127, fromHex("7F")},
                                           {128, fromHex("81 80")},
                                           {256, fromHex("82 01 00")},
                                           {32768, fromHex("82 80 00")},
                                           {65536, fromHex("83 01 00 00")},
                                           {INT64_MAX, fromHex("88 7F FF FF FF FF FF FF FF")}}) {
        std::array<std::uint8_t, 15> buffer{};
        // The return value is the count of bytes written into the 15-byte buffer.
        const int written = manager.encodeASN1LengthParameter(c.length, buffer);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + written), c.bytes) << c.length;
    }
    std::array<std::uint8_t, 2> small{};
    // 65536 needs four bytes but the buffer holds two, so 0 comes back and the buffer stays all
    // zero. A negative length also writes nothing.
    EXPECT_EQ(manager.encodeASN1LengthParameter(65536, small), 0);  // does not fit: nothing written
    EXPECT_EQ(small, (std::array<std::uint8_t, 2>{}));
    EXPECT_EQ(manager.encodeASN1LengthParameter(-1, small), 0);

    // Counts the minimal big-endian bytes of a positive value; zero and negatives give 0.
    // (1<<56)-1 fits in 7 bytes, while 1<<56 needs 8.
    EXPECT_EQ(manager.bytesNeededForRepresentingInteger(0), 0);
    EXPECT_EQ(manager.bytesNeededForRepresentingInteger(-5), 0);
    EXPECT_EQ(manager.bytesNeededForRepresentingInteger(255), 1);
    EXPECT_EQ(manager.bytesNeededForRepresentingInteger(256), 2);
    EXPECT_EQ(manager.bytesNeededForRepresentingInteger((1LL << 56) - 1), 7);
    EXPECT_EQ(manager.bytesNeededForRepresentingInteger(1LL << 56), 8);
    EXPECT_EQ(manager.bytesNeededForRepresentingInteger(INT64_MAX), 8);
}

TEST(CryptoExportImportManagerTest, PemLayout) {
    CryptoExportImportManager manager;
    // The begin marker carries its line feed; the end marker has none.
    const std::string begin = "-----BEGIN PUBLIC KEY-----\n";
    const std::string end = "-----END PUBLIC KEY-----";

    // 48 bytes encode to exactly 64 Base64 characters: one full line, a line feed, then the end
    // marker. Empty DER puts the two markers back to back.
    const Bytes der48(48, 0xA5);
    EXPECT_EQ(manager.PEMKeyFromDERKey(der48), begin + platform::foundation::Base64::encode(der48) + "\n" + end);
    EXPECT_EQ(platform::foundation::Base64::encode(der48).size(), 64u);
    EXPECT_EQ(manager.PEMKeyFromDERKey({}), begin + end);

    // The 68 characters split into a 64-character line and a 4-character line, each followed by a
    // line feed.
    const Bytes der49(49, 0x11);  // 68 Base64 characters: one full line and a short one
    const std::string b64 = platform::foundation::Base64::encode(der49);
    EXPECT_EQ(manager.PEMKeyFromDERKey(der49), begin + b64.substr(0, 64) + "\n" + b64.substr(64) + "\n" + end);
}

// Export of real keys of every supported kind, checked against OpenSSL.
class CryptoExportImportManagerKeyTest : public FreshTest, public ::testing::WithParamInterface<certificate_test::KeyConfig> {};

TEST_P(CryptoExportImportManagerKeyTest, DerEqualsOpenSslAndPemIsReadByOpenSsl) {
    const auto& config = GetParam();
    const auto& key = certificate_test::testKey(config);
    ASSERT_FALSE(key.publicRaw.empty());
    // The type constant is chosen by the config's rsa flag, and the config's bits are passed as
    // keySize.
    const std::string& type = config.rsa ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC;

    CryptoExportImportManager manager;
    auto der = manager.exportPublicKeyToDER(key.publicRaw, type, config.bits);
    ASSERT_TRUE(der.has_value());
    // The same key as OpenSSL holds it, and the same key rebuilt by OpenSSL from the raw bytes.
    EXPECT_EQ(certificate_test::toHex(*der), certificate_test::toHex(certificate_test::opensslSpki(key.publicKey->evpKey())));
    // Rebuilding from publicRaw shows that the raw bytes alone carry the whole key, and its SPKI
    // must equal the export.
    auto rebuilt = certificate_test::opensslPublicKeyFromRaw(key.publicRaw, config.rsa);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(*der, certificate_test::opensslSpki(rebuilt.get()));

    auto pem = manager.exportPublicKeyToPEM(key.publicRaw, type, config.bits);
    ASSERT_TRUE(pem.has_value());
    ASSERT_FALSE(pem->empty());
    EXPECT_NE(pem->back(), '\n');
    // The manager's PEM ends without a line feed while OpenSSL's ends with one, so one is added
    // before comparing.
    EXPECT_EQ(*pem + "\n", certificate_test::opensslSpkiPem(rebuilt.get()));  // OpenSSL ends with a line feed

    const std::string dir = env.dataDirectory();
    ASSERT_TRUE(certificate_test::writeFile(dir + "/key.pem", *pem));
    std::string output;
    // Round trip through the openssl tool: the PEM is converted to DER in the test's data
    // directory. The tool's output is kept for the failure message.
    ASSERT_EQ(runCommand("openssl pkey -pubin -in " + dir + "/key.pem -outform DER -out " + dir + "/key.der", &output), 0) << output;
    const std::string fromCli = certificate_test::readFile(dir + "/key.der");
    EXPECT_EQ(Bytes(fromCli.begin(), fromCli.end()), *der);
}

// One instance per key config, named after config.name.
INSTANTIATE_TEST_SUITE_P(Keys, CryptoExportImportManagerKeyTest, ::testing::ValuesIn(certificate_test::allKeyConfigs()),
                         [](const auto& info) { return info.param.name; });

class CryptoExportImportManagerImportTest : public FreshTest {
protected:
    // Clears the anchors after each test, so an anchor added by one test cannot make a later
    // test's certificate trusted.
    void TearDown() override { sec::TrustAnchors::clear(); }
};

TEST_F(CryptoExportImportManagerImportTest, TrustedCertificateGivesItsKey) {
    certificate_test::EvpKey certKey;
    auto cert = certificate_test::makeSelfSignedCertificate("device anchor", &certKey);
    ASSERT_TRUE(cert);
    const Bytes der = certificate_test::certificateDer(cert.get());
    // The self-signed certificate itself is registered as an anchor, so its trust evaluation
    // succeeds.
    sec::TrustAnchors::add(sec::SecCertificateCreateWithData(der));

    CryptoExportImportManager manager;
    testing::internal::CaptureStdout();
    auto key = manager.importPublicKeyReferenceFromDERCertificate(der);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->isPrivate());
    // The imported key must encode to the same SPKI as the key the certificate was made with.
    EXPECT_EQ(certificate_test::opensslSpki(key->evpKey()), certificate_test::opensslSpki(certKey.get()));
    // Each step logs its status, and 0 marks success for the trust reference and its evaluation.
    EXPECT_NE(printed.find("Successfully generated a valid certificate reference from the data.\n"), std::string::npos);
    EXPECT_NE(printed.find("Generating a SecTrust reference from the certificate: 0\n"), std::string::npos);
    EXPECT_NE(printed.find("Evaluating the obtained SecTrust reference: 0\n"), std::string::npos);
    EXPECT_NE(printed.find("Got public key reference: "), std::string::npos);
}

TEST_F(CryptoExportImportManagerImportTest, UntrustedCertificateGivesNoKey) {
    auto cert = certificate_test::makeSelfSignedCertificate("stranger");
    ASSERT_TRUE(cert);
    CryptoExportImportManager manager;
    testing::internal::CaptureStdout();
    auto key = manager.importPublicKeyReferenceFromDERCertificate(certificate_test::certificateDer(cert.get()));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(key);
    // Without an anchor the evaluation line still prints, but with a nonzero status, and no key
    // line follows.
    EXPECT_NE(printed.find("Evaluating the obtained SecTrust reference: "), std::string::npos);
    EXPECT_EQ(printed.find("Evaluating the obtained SecTrust reference: 0\n"), std::string::npos);
    EXPECT_EQ(printed.find("Got public key reference"), std::string::npos);
}

TEST_F(CryptoExportImportManagerImportTest, BytesThatAreNoCertificateGiveNothingAndPrintNothing) {
    CryptoExportImportManager manager;
    // An empty input, a small SEQUENCE that is not a certificate, and 100 bytes of 0xFF. For each,
    // nothing comes back and not even the first progress line is printed.
    for (const Bytes& bytes : {Bytes{}, Bytes{0x30, 0x03, 0x02, 0x01, 0x00}, Bytes(100, 0xFF)}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(manager.importPublicKeyReferenceFromDERCertificate(bytes));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

}  // namespace
