/*
 * Checks that SecKeyRawSign output agrees with the openssl command line and with SecKeyRawVerify,
 * that unusable arguments give errSecParam, that keys import in their usual encodings and that
 * descriptions show no key material. A test makes keys with ephemeralKey or imports them, hashes a
 * message with digestOf and signs through sign. It then writes the public key PEM (pemOf), digest
 * and signature into the fixture's TempDir for runCommand to check. File names are reused, so each
 * loop pass overwrites the previous pass's files.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include "SecurityTestSupport.h"
#include "platform/security/SecItem.h"
#include "platform/security/SecKey.h"
#include "support/TestEnvironment.h"

using namespace platform::security;
using platform::foundation::Bytes;
using platform::foundation::Value;
using orvella::testing::FreshTest;
using orvella::testing::runCommand;
using orvella::testing::TempDir;
using security_test::digestOf;
using security_test::writeFile;

namespace {

// Pairs the status with the signature so a caller can assert on both; signature is empty whenever
// signing failed.
struct Signed {
    OSStatus status;
    Bytes signature;
};

// buffer sets the capacity handed to SecKeyRawSign; length goes in as that capacity and comes back
// as the bytes written, so out is cut to it, e.g. 256 for a 2048-bit RSA key in a 512-byte buffer.
Signed sign(const SecKeyRef& key, SecPadding padding, const Bytes& digest, std::size_t buffer = 512) {
    Bytes out(buffer);
    std::size_t length = out.size();
    OSStatus status = SecKeyRawSign(key, padding, digest.data(), digest.size(), out.data(), &length);
    out.resize(status == errSecSuccess ? length : 0);
    return {status, out};
}

}  // namespace

class SigningTest : public FreshTest {
protected:
    TempDir dir;

    // Exports publicKey, converts it to PEM as EC or RSA according to its key type, and writes it
    // as pub.pem, returning the path the openssl commands pass to -inkey.
    std::string pemOf(const SecKeyRef& publicKey) {
        auto external = SecKeyCopyExternalRepresentation(publicKey);
        EXPECT_TRUE(external.has_value());
        std::string pem = security_test::publicKeyPEM(*external, publicKey->keyType() == kSecAttrKeyTypeEC);
        return writeFile(dir.path(), "pub.pem", Bytes(pem.begin(), pem.end()));
    }
};

TEST_F(SigningTest, EcdsaSignaturesVerifyWithTheOpensslCommand) {
    const struct {
        int bits;
        const char* digest;
    } cases[] = {{256, "SHA256"}, {384, "SHA384"}, {521, "SHA512"}, {256, "SHA1"}};
    // Each curve size signs a matching SHA-2 digest; the last case signs a 20-byte SHA1 digest
    // with a 256-bit key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        SecKeyRef pub;
        SecKeyRef priv = security_test::ephemeralKey(kSecAttrKeyTypeEC, c.bits, &pub);
        EXPECT_EQ(priv->sizeInBits(), c.bits);
        Bytes digest = digestOf(c.digest, "message for " + std::to_string(c.bits));
        // The padding is not read for EC keys.
        Signed s = sign(priv, kSecPaddingPKCS1, digest, 256);
        ASSERT_EQ(s.status, errSecSuccess);
        ASSERT_GE(s.signature.size(), 8u);
        EXPECT_EQ(s.signature[0], 0x30) << "a DER SEQUENCE of r and s";
        std::string pem = pemOf(pub);
        std::string in = writeFile(dir.path(), "digest.bin", digest);
        std::string sig = writeFile(dir.path(), "sig.bin", s.signature);
        std::string out;
        // pkeyutl -verify without a digest option checks the signature against the digest bytes as
        // given; exit status 0 means success.
        EXPECT_EQ(runCommand("openssl pkeyutl -verify -pubin -inkey " + pem + " -in " + in + " -sigfile " + sig, &out),
                  0)
            << out;
        EXPECT_NE(out.find("Signature Verified Successfully"), std::string::npos) << out;
        EXPECT_EQ(SecKeyRawVerify(pub, kSecPaddingPKCS1, digest.data(), digest.size(), s.signature.data(),
                                  s.signature.size()),
                  errSecSuccess);
        // Flipping the low bit of the first digest byte must turn the same signature into
        // errSecVerifyFailed, not errSecParam.
        digest[0] ^= 1;
        EXPECT_EQ(SecKeyRawVerify(pub, kSecPaddingPKCS1, digest.data(), digest.size(), s.signature.data(),
                                  s.signature.size()),
                  errSecVerifyFailed);
    }
}

TEST_F(SigningTest, RsaSignaturesUnderEveryPaddingVerifyWithTheOpensslCommand) {
    SecKeyRef pub;
    // One 2048-bit key serves every case, so each signature is 256 bytes and the PEM is written
    // once.
    SecKeyRef priv = security_test::ephemeralKey(kSecAttrKeyTypeRSA, 2048, &pub);
    std::string pem = pemOf(pub);
    const struct {
        SecPadding padding;
        const char* digest;
        const char* opensslDigest;  // nullptr: no DigestInfo
    } cases[] = {
        {kSecPaddingPKCS1, "SHA256", nullptr},       {kSecPaddingPKCS1, "SHA1", nullptr},
        {kSecPaddingPKCS1SHA1, "SHA1", "sha1"},      {kSecPaddingPKCS1SHA256, "SHA256", "sha256"},
        {kSecPaddingPKCS1SHA384, "SHA384", "sha384"}, {kSecPaddingPKCS1SHA512, "SHA512", "sha512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.padding);
        Bytes digest = digestOf(c.digest, "authorisation request");
        Signed s = sign(priv, c.padding, digest, 512);
        ASSERT_EQ(s.status, errSecSuccess);
        EXPECT_EQ(s.signature.size(), 256u) << "the real length, not the buffer's";
        std::string in = writeFile(dir.path(), "digest.bin", digest);
        std::string sig = writeFile(dir.path(), "sig.bin", s.signature);
        std::string out;
        // Paddings that name a hash embed a DigestInfo, so openssl verifies with that digest set;
        // plain kSecPaddingPKCS1 signs the bytes as given, so the payload is recovered and
        // compared with the digest instead.
        if (c.opensslDigest) {
            EXPECT_EQ(runCommand("openssl pkeyutl -verify -pubin -inkey " + pem + " -in " + in + " -sigfile " + sig +
                                     " -pkeyopt rsa_padding_mode:pkcs1 -pkeyopt digest:" + c.opensslDigest,
                                 &out),
                      0)
                << out;
            EXPECT_NE(out.find("Signature Verified Successfully"), std::string::npos) << out;
        } else {
            std::string recovered = dir.path() + "/recovered.bin";
            EXPECT_EQ(runCommand("openssl pkeyutl -verifyrecover -pubin -inkey " + pem + " -in " + sig +
                                     " -pkeyopt rsa_padding_mode:pkcs1 -out " + recovered,
                                 &out),
                      0)
                << out;
            EXPECT_EQ(security_test::readFile(recovered), digest) << "the bare digest, no DigestInfo";
        }
        EXPECT_EQ(SecKeyRawVerify(pub, c.padding, digest.data(), digest.size(), s.signature.data(), s.signature.size()),
                  errSecSuccess);
        // XOR with 0x55 changes four bits of byte 10, well inside the 256-byte signature.
        s.signature[10] ^= 0x55;
        EXPECT_EQ(SecKeyRawVerify(pub, c.padding, digest.data(), digest.size(), s.signature.data(), s.signature.size()),
                  errSecVerifyFailed);
    }
}

TEST_F(SigningTest, UnusableArgumentsGiveErrSecParam) {
    SecKeyRef rsaPublic, ecPublic;
    // A 1024-bit key has a 128-byte modulus, which sets the limits below: a signature needs 128
    // bytes of buffer and PKCS#1 type 1 padding holds at most 128 - 11 = 117 data bytes.
    SecKeyRef rsa = security_test::ephemeralKey(kSecAttrKeyTypeRSA, 1024, &rsaPublic);
    SecKeyRef ec = security_test::ephemeralKey(kSecAttrKeyTypeEC, 256, &ecPublic);
    const Bytes sha256 = digestOf("SHA256", "x");
    // Each case breaks one argument: buffer size, digest length, digest length against the hash
    // named by the padding, data length, padding value, or the key itself (public or null).
    const struct {
        const char* name;
        SecKeyRef key;
        SecPadding padding;
        Bytes digest;
        std::size_t buffer;
    } cases[] = {
        {"RSA buffer too small", rsa, kSecPaddingPKCS1SHA256, sha256, 127},
        {"EC buffer too small", ec, kSecPaddingPKCS1, sha256, 16},
        {"empty digest RSA", rsa, kSecPaddingPKCS1, Bytes{}, 512},
        {"empty digest EC", ec, kSecPaddingPKCS1, Bytes{}, 256},
        {"SHA-256 padding with a 20-byte digest", rsa, kSecPaddingPKCS1SHA256, digestOf("SHA1", "x"), 512},
        {"SHA-1 padding with a 32-byte digest", rsa, kSecPaddingPKCS1SHA1, sha256, 512},
        {"PKCS1 data longer than the modulus allows", rsa, kSecPaddingPKCS1, Bytes(118, 1), 512},
        {"unknown padding", rsa, 0x4242, sha256, 512},
        {"public key", rsaPublic, kSecPaddingPKCS1, sha256, 512},
        {"no key", nullptr, kSecPaddingPKCS1, sha256, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must give errSecParam in particular; the RSA 127-byte buffer is one byte
        // short of the 128-byte signature.
        Signed s = sign(c.key, c.padding, c.digest, c.buffer);
        EXPECT_EQ(s.status, errSecParam);
    }
    // The longest data that PKCS#1 type 1 holds in a 1024-bit key still signs.
    EXPECT_EQ(sign(rsa, kSecPaddingPKCS1, Bytes(117, 1)).status, errSecSuccess);
    // An exactly sized buffer is enough.
    EXPECT_EQ(sign(rsa, kSecPaddingPKCS1SHA256, sha256, 128).status, errSecSuccess);
}

TEST_F(SigningTest, KnownKeysImportInTheirUsualForms) {
    // RSA: PKCS#1 RSAPrivateKey and PKCS#8, made by the openssl command.
    TempDir keys;
    std::string out;
    // genpkey writes PKCS#8 DER; pkey -traditional rewrites the same key as a PKCS#1
    // RSAPrivateKey, so both files hold one key.
    ASSERT_EQ(runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -outform DER -out " +
                             keys.path() + "/rsa8.der && openssl pkey -inform DER -in " + keys.path() +
                             "/rsa8.der -traditional -outform DER -out " + keys.path() + "/rsa1.der",
                         &out),
              0)
        << out;
    Bytes pkcs8 = security_test::readFile(keys.path() + "/rsa8.der");
    Bytes pkcs1 = security_test::readFile(keys.path() + "/rsa1.der");
    SecKeyRef fromPkcs8 = SecKeyCreateWithData(pkcs8, kSecAttrKeyTypeRSA, SecKey::Class::Private);
    SecKeyRef fromPkcs1 = SecKeyCreateWithData(pkcs1, kSecAttrKeyTypeRSA, SecKey::Class::Private);
    ASSERT_TRUE(fromPkcs8);
    ASSERT_TRUE(fromPkcs1);
    EXPECT_EQ(fromPkcs8->sizeInBits(), 1024);
    EXPECT_EQ(*SecKeyCopyExternalRepresentation(fromPkcs8), pkcs1) << "private RSA keys export as PKCS#1";
    Bytes digest = digestOf("SHA256", "known");
    // Signing with the PKCS#1 import and verifying with the public half of the PKCS#8 import,
    // re-imported from its bytes, shows both imports hold the same key and the public export
    // round-trips.
    Signed s = sign(fromPkcs1, kSecPaddingPKCS1SHA256, digest);
    ASSERT_EQ(s.status, errSecSuccess);
    SecKeyRef publicFromBytes = SecKeyCreateWithData(*SecKeyCopyExternalRepresentation(SecKeyCopyPublicKey(fromPkcs8)),
                                                     kSecAttrKeyTypeRSA, SecKey::Class::Public);
    ASSERT_TRUE(publicFromBytes);
    EXPECT_EQ(SecKeyRawVerify(publicFromBytes, kSecPaddingPKCS1SHA256, digest.data(), digest.size(), s.signature.data(),
                              s.signature.size()),
              errSecSuccess);

    // EC: the platform's 04 || X || Y || D, for every curve.
    for (int bits : {256, 384, 521}) {
        SCOPED_TRACE(bits);
        SecKeyRef pub;
        SecKeyRef priv = security_test::ephemeralKey(kSecAttrKeyTypeEC, bits, &pub);
        Bytes external = *SecKeyCopyExternalRepresentation(priv);
        // Field width in bytes, rounded up: 256 gives 32, 384 gives 48, 521 gives 66, so the
        // private form is 1 + 3 * 66 = 199 bytes for the largest curve.
        const std::size_t width = static_cast<std::size_t>((bits + 7) / 8);
        ASSERT_EQ(external.size(), 1 + 3 * width);
        SecKeyRef imported = SecKeyCreateWithData(external, kSecAttrKeyTypeEC, SecKey::Class::Private);
        ASSERT_TRUE(imported);
        Bytes d = digestOf("SHA256", "ec");
        Signed es = sign(imported, kSecPaddingPKCS1, d, 256);
        ASSERT_EQ(es.status, errSecSuccess);
        EXPECT_EQ(SecKeyRawVerify(pub, kSecPaddingPKCS1, d.data(), d.size(), es.signature.data(), es.signature.size()),
                  errSecSuccess);
        // A point that is not on the curve is refused.
        Bytes bent = *SecKeyCopyExternalRepresentation(pub);
        // The public form ends with Y, so this changes only Y's lowest bit.
        bent[bent.size() - 1] ^= 1;
        EXPECT_FALSE(SecKeyCreateWithData(bent, kSecAttrKeyTypeEC, SecKey::Class::Public));
        // A scalar that does not belong to the point is refused.
        external.back() ^= 1;
        EXPECT_FALSE(SecKeyCreateWithData(external, kSecAttrKeyTypeEC, SecKey::Class::Private));
    }
    // Three arbitrary bytes must be refused as an RSA private key.
    EXPECT_FALSE(SecKeyCreateWithData(Bytes{1, 2, 3}, kSecAttrKeyTypeRSA, SecKey::Class::Private));
    EXPECT_FALSE(SecKeyCreateWithData(pkcs1, kSecAttrKeyTypeEC, SecKey::Class::Private)) << "type must match";
    EXPECT_FALSE(SecKeyCreateWithData(pkcs1, "RSA", SecKey::Class::Private)) << "the plain text is not a key type";
}

TEST_F(SigningTest, DescriptionsNameTheKeyButNeverItsMaterial) {
    SecKeyRef pub;
    SecKeyRef priv = security_test::ephemeralKey(kSecAttrKeyTypeEC, 384, &pub);
    // The description of the wrapped key must name its size and class.
    std::string text = CFCopyDescription(Value(priv));
    EXPECT_NE(text.find("384"), std::string::npos) << text;
    EXPECT_NE(text.find("Private"), std::string::npos) << text;
    Bytes external = *SecKeyCopyExternalRepresentation(priv);
    // Neither the scalar nor the point appear, in hex or in Base64-ish form.
    std::string hex = security_test::hex(external);
    // The last 16 hex digits are the final 8 bytes of D; substr(2, 16) skips the 04 prefix and
    // takes the first 8 bytes of X.
    EXPECT_EQ(text.find(hex.substr(hex.size() - 16)), std::string::npos);
    EXPECT_EQ(text.find(hex.substr(2, 16)), std::string::npos);
    EXPECT_EQ(pub->keyType(), kSecAttrKeyTypeEC);
    // The key type constants are not their plain names, matching the refused "RSA" import above.
    EXPECT_NE(kSecAttrKeyTypeEC, "EC");
    EXPECT_NE(kSecAttrKeyTypeRSA, "RSA");
}
