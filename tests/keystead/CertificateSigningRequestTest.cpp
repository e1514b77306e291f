/*
 * Checks the EC and RSA signing-request builders: the subject Name they emit for each mix of
 * present and absent fields, the CertificationRequestInfo byte layout, how the EC key header
 * follows the point length, and that unusable keys or failed signing give empty output. The last
 * test reads a generated request back with DerWriter's length reader. It walks the info, the
 * algorithm element and the BIT STRING in order, then verifies the signature with OpenSSL over the
 * full info bytes. Tests that capture stdout check which progress lines the builder prints, and
 * which it does not.
 */
#include "Keystead/CertificateSigningRequest.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "CertificateManagerTestKeys.h"
#include "Keystead/CertificateSigningRequestRSA.h"
#include "Keystead/Singleton.h"
#include "support/TestEnvironment.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace {

using certificate_test::fromHex;

using keystead::CertificateSigningRequest;
using keystead::CertificateSigningRequestRSA;
using certificate_test::Bytes;
using orvella::testing::FreshTest;
using Text = std::optional<std::string>;

class CertificateSigningRequestTest : public FreshTest {};


// Joins the byte vectors in the order given. Used to build expected DER from a header plus
// elements that are already encoded.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A 65-byte point: a leading 0x04, then filler. Its length alone picks the EC header, which gives
// the 91-byte SPKI checked in InfoLayoutWithoutSubject.
Bytes fakePoint() {
    Bytes p(65, 0x42);
    p[0] = 0x04;
    return p;
}

// The subject Name element inside a CertificationRequestInfo: the info is
// 30 L 02 01 00 <subject> ..., so the subject starts after the version.
Bytes subjectOf(const Bytes& info) {
    // Index 1 skips the outer SEQUENCE tag, and the call moves index past the length octets. For
    // "30 62 02 01 00 30 00 ..." index goes from 1 to 2.
    std::int64_t index = 1;
    keystead::DerWriter::derEncodingGetSizeFrom(info, index);
    // Steps over "02 01 00", leaving index on the subject's tag byte.
    index += 3;  // version
    // at starts on the subject's length octets, and the read leaves it on the first content byte.
    // So [index, at+length) spans tag, length and content. For "30 00" it returns those two bytes.
    std::int64_t at = index + 1;
    const std::int64_t length = keystead::DerWriter::derEncodingGetSizeFrom(info, at);
    return Bytes(info.begin() + index, info.begin() + at + length);
}

TEST_F(CertificateSigningRequestTest, SubjectHoldsThePresentValuesInOrder) {
    const Bytes cn = fromHex("31 0C 30 0A 06 03 55 04 03 0C 03 61 62 63");                            // abc
    const Bytes sn = fromHex("31 0B 30 09 06 03 55 04 05 0C 02 30 37");                               // 07
    const Bytes email = fromHex("31 10 30 0E 06 09 2A 86 48 86 F7 0D 01 09 01 0C 01 78");           // x
    const Bytes emptyCn = fromHex("31 09 30 07 06 03 55 04 03 0C 00");
    struct Case {
        Text commonName, serialNumber, emailAddress;
        Bytes subject;
    };
    // Each row gives the three optional fields and the full expected subject. Absent fields are
    // left out, present ones keep the order common name, serial number, email, and an empty string
    // still yields an element. With all three present the content is 14 + 13 + 18 = 45 = 0x2D
    // bytes, hence "30 2D". Serial number and email give 31 = 0x1F, and the empty common name
    // gives 11 = 0x0B.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, fromHex("30 00")},
        {"abc", std::nullopt, std::nullopt, fromHex("30 0E 31 0C 30 0A 06 03 55 04 03 0C 03 61 62 63")},
        {std::nullopt, std::nullopt, "x", fromHex("30 12 31 10 30 0E 06 09 2A 86 48 86 F7 0D 01 09 01 0C 01 78")},
        {"abc", "07", "x", cat({fromHex("30 2D"), cn, sn, email})},
        {std::nullopt, "07", "x", cat({fromHex("30 1F"), sn, email})},
        {"", std::nullopt, std::nullopt, cat({fromHex("30 0B"), emptyCn})},
    };
    for (const Case& c : cases) {
        // Both builders get the same fields but different keys: fakePoint for EC, 140 bytes for
        // RSA. So the subject must not depend on key type.
        CertificateSigningRequest ec(c.commonName, c.serialNumber, c.emailAddress);
        CertificateSigningRequestRSA rsa(c.commonName, c.serialNumber, c.emailAddress);
        EXPECT_EQ(certificate_test::toHex(subjectOf(ec.buildCertificationRequestInfo(fakePoint()))), certificate_test::toHex(c.subject));
        EXPECT_EQ(subjectOf(rsa.buildCertificationRequestInfo(Bytes(140, 0x01))), c.subject);
    }
}

TEST_F(CertificateSigningRequestTest, InfoLayoutWithoutSubject) {
    CertificateSigningRequest builder(std::nullopt, std::nullopt, std::nullopt);
    const Bytes spki = builder.formattedPublicKey(fakePoint());
    ASSERT_EQ(spki.size(), 91u);  // 26-byte header and the 65-byte point
    const Bytes content = cat({fromHex("02 01 00 30 00"), spki, fromHex("A0 00")});
    EXPECT_EQ(builder.buildCertificationRequestInfo(fakePoint()), cat({fromHex("30 62"), content}));
    ASSERT_EQ(content.size(), 0x62u);
}

TEST_F(CertificateSigningRequestTest, CurveFollowsThePointNotTheLastGeneratedSize) {
    // The shared key size is set to "256" first. The 97- and 133-byte points must still get their
    // own headers, so this setting does not choose the curve.
    keystead::Singleton::sharedInstance()->setKeySize("256");
    for (std::size_t length : {65u, 97u, 133u}) {
        Bytes p(length, 0x07);
        p[0] = 0x04;
        CertificateSigningRequest builder("abc", std::nullopt, std::nullopt);
        const Bytes spki = builder.formattedPublicKey(p);
        // SPKI header size per point: 65 gives 26, 97 gives 23, 133 gives 25. The 133-byte point
        // needs long-form lengths, so its header is two bytes longer than the 97-byte one.
        EXPECT_EQ(spki.size(), length + (length == 65 ? 26u : length == 97 ? 23u : 25u)) << length;
    }
}

TEST_F(CertificateSigningRequestTest, UnusablePublicKeyGivesNoRequestAndNoSignature) {
    CertificateSigningRequest builder("abc", "1", "a@b");
    // This key serves only as the private signing key; the bad input is the raw public key.
    const auto& key = certificate_test::testKey(certificate_test::allKeyConfigs()[0]);
    // Empty, 64 bytes and 70 bytes: the last two have the 0x04 lead byte but no supported point
    // length.
    for (const Bytes& raw : {Bytes{}, Bytes(64, 0x04), Bytes(70, 0x04)}) {
        EXPECT_TRUE(builder.buildCertificationRequestInfo(raw).empty());
        // Captured stdout must not contain the signing line, so generateCSR returns empty before
        // it reaches signing.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(builder.generateCSR(raw, key.privateKey).empty());
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("signData returned!!!!...."), std::string::npos);
    }
}

TEST_F(CertificateSigningRequestTest, FailedSignatureGivesAnEmptyRequest) {
    // A null private key makes signing fail, and both builders then return an empty request.
    CertificateSigningRequest ec("abc", std::nullopt, std::nullopt);
    CertificateSigningRequestRSA rsa("abc", std::nullopt, std::nullopt);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ec.generateCSR(fakePoint(), nullptr).empty());
    EXPECT_TRUE(rsa.generateCSR(Bytes(140, 0x01), nullptr).empty());
    const std::string printed = testing::internal::GetCapturedStdout();
    // The whole of stdout is pinned. The EC builder logs its raw key export with the length, then
    // each builder prints its two signing lines. Nothing else may appear.
    EXPECT_EQ(printed, "Exporting EC raw key: {length = 65}\n"
                       "signData returned!!!!....\nsignData is not equla to nil\n"
                       "signData returned!!!!....\nsignData is not equla to nil\n");
}

// The signature covers the whole info, its own tag and length included: the request's
// signature verifies over exactly those bytes, with the algorithm that the request names.
TEST_F(CertificateSigningRequestTest, SignatureCoversTheWholeInfo) {
    // Two configs are run. The builder type follows each config's rsa flag, so one builder is
    // checked per key kind as configured.
    for (const auto& config : {certificate_test::allKeyConfigs()[0], certificate_test::allKeyConfigs()[5]}) {
        const auto& key = certificate_test::testKey(config);
        std::unique_ptr<CertificateSigningRequest> builder;
        if (config.rsa) builder = std::make_unique<CertificateSigningRequestRSA>("abc", "7", "x@y");
        else builder = std::make_unique<CertificateSigningRequest>("abc", "7", "x@y");

        const Bytes info = builder->buildCertificationRequestInfo(key.publicRaw);
        const Bytes csr = builder->generateCSR(key.publicRaw, key.privateKey);
        ASSERT_FALSE(csr.empty()) << config.name;
        // The outer length read from index 1 must end exactly at the end of csr, so nothing trails
        // the request.
        std::int64_t index = 1;
        const std::int64_t length = keystead::DerWriter::derEncodingGetSizeFrom(csr, index);
        ASSERT_EQ(index + length, static_cast<std::int64_t>(csr.size()));
        // The info stands right after the outer header, unchanged.
        ASSERT_TRUE(std::equal(info.begin(), info.end(), csr.begin() + index));
        const Bytes algorithm = config.rsa ? CertificateSigningRequestRSA::SEQUENCE_OBJECT_sha256WithRSAEncryption()
                                           : CertificateSigningRequest::SEQUENCE_OBJECT_sha256WithECEncryption();
        // at is moved past the info and then the algorithm element. The next byte must be the BIT
        // STRING tag.
        auto at = csr.begin() + index + static_cast<long>(info.size());
        ASSERT_TRUE(std::equal(algorithm.begin(), algorithm.end(), at));
        at += static_cast<long>(algorithm.size());
        ASSERT_EQ(*at, 0x03);
        // bitsAt first points at the BIT STRING length octets and then at its first content byte.
        // The content must run to the end of csr.
        std::int64_t bitsAt = (at - csr.begin()) + 1;
        const std::int64_t bitsLength = keystead::DerWriter::derEncodingGetSizeFrom(csr, bitsAt);
        ASSERT_EQ(bitsAt + bitsLength, static_cast<std::int64_t>(csr.size()));
        ASSERT_EQ(csr[static_cast<std::size_t>(bitsAt)], 0x00);  // no unused bits
        const Bytes signature(csr.begin() + bitsAt + 1, csr.end());
        if (config.rsa) {
            // An RSA signature is as long as the modulus, so this key gives 256 bytes.
            EXPECT_EQ(signature.size(), 256u);
        }

        platform::ossl::MdCtx ctx(EVP_MD_CTX_new());
        ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.publicKey->evpKey()), 1);
        EXPECT_EQ(EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), info.data(), info.size()), 1) << config.name;
        // Not over the content alone.
        std::int64_t contentAt = 1;
        // contentAt ends up past the info's tag and length octets. The context is initialised
        // again before the second one-shot verify, which must fail over the content alone.
        keystead::DerWriter::derEncodingGetSizeFrom(info, contentAt);
        ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.publicKey->evpKey()), 1);
        EXPECT_NE(EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), info.data() + contentAt,
                                   info.size() - static_cast<std::size_t>(contentAt)),
                  1);
    }
}

}  // namespace
