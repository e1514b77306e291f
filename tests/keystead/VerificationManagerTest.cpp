/*
 * Checks VerificationManager against Wycheproof vector files for ECDSA on three curves and RSA
 * with three SHA-2 hashes. It then round-trips signatures made by SigningManager through it, and
 * feeds it unusable arguments. Every check passes verify only a digest, and compares the overload
 * given an algorithm name with the one given none on the same inputs.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Keystead/SigningManager.h"
#include "Keystead/VerificationManager.h"
#include "SigningManagerTestSupport.h"
#include "support/TestEnvironment.h"

namespace {

using keystead::SigningManager;
using keystead::SigningRequest;
using keystead::VerificationManager;
using namespace keystead_test;

class VerificationManagerTest : public orvella::testing::FreshTest {};

std::string nameOf(const std::string& sha) { return "SHA" + sha.substr(4); }  // "SHA-256" -> "SHA256"

// Every vector: the message hashed with the vector's algorithm, then the digest verified. Valid
// signatures verify, invalid ones do not, "acceptable" ones may go either way.
void checkVectors(const std::string& file, bool rsa) {
    SCOPED_TRACE(file);
    const auto vectors = loadVectors(file);
    VerificationManager manager;
    int valid = 0;
    int invalid = 0;
    for (const auto& group : vectors["testGroups"]) {
        const std::string name = nameOf(group["sha"]);
        // RSA groups carry the public key as ASN.1 in publicKeyAsn and EC groups carry it as the
        // uncompressed point, so the key type passed to SecKeyCreateWithData follows the same
        // flag.
        const Bytes keyBytes = rsa ? fromHex(group["publicKeyAsn"]) : fromHex(group["publicKey"]["uncompressed"]);
        auto key = sec::SecKeyCreateWithData(keyBytes, rsa ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC,
                                             sec::SecKey::Class::Public);
        ASSERT_NE(key, nullptr);
        for (const auto& test : group["tests"]) {
            const std::string result = test["result"];
            // The digest comes from the manager's own getHash under the converted name, so a
            // vector fails if either the hashing or the verification is wrong.
            const Bytes digest = manager.getHash(name, fromHex(test["msg"]));
            const Bytes signature = fromHex(test["sig"]);
            const bool named = manager.verify(signature, digest, key, name);
            // The overload without a name must reach the same verdict on every vector, acceptable
            // ones included.
            const bool byLength = manager.verify(signature, digest, key);
            EXPECT_EQ(named, byLength) << "tcId " << test["tcId"];
            // Results other than valid and invalid are only checked for agreement of the two
            // overloads and are not counted.
            if (result == "valid") {
                EXPECT_TRUE(named) << "tcId " << test["tcId"] << " " << test["comment"];
                ++valid;
            } else if (result == "invalid") {
                EXPECT_FALSE(named) << "tcId " << test["tcId"] << " " << test["comment"];
                ++invalid;
            }
        }
    }
    // Both counters above zero keep a file that loads no groups, or spells its results
    // differently, from passing without checking anything.
    EXPECT_GT(valid, 0);
    EXPECT_GT(invalid, 0);
}

TEST_F(VerificationManagerTest, WycheproofEcdsaP256) { checkVectors("ecdsa_secp256r1_sha256_test.json", false); }
TEST_F(VerificationManagerTest, WycheproofEcdsaP384) { checkVectors("ecdsa_secp384r1_sha384_test.json", false); }
TEST_F(VerificationManagerTest, WycheproofEcdsaP521) { checkVectors("ecdsa_secp521r1_sha512_test.json", false); }
TEST_F(VerificationManagerTest, WycheproofRsaPkcs1Sha256) { checkVectors("rsa_signature_2048_sha256_test.json", true); }
TEST_F(VerificationManagerTest, WycheproofRsaPkcs1Sha384) { checkVectors("rsa_signature_2048_sha384_test.json", true); }
TEST_F(VerificationManagerTest, WycheproofRsaPkcs1Sha512) { checkVectors("rsa_signature_2048_sha512_test.json", true); }

// What SigningManager signs, VerificationManager accepts with the padding of the same name; a
// changed digest, a changed signature or another key is refused.
TEST_F(VerificationManagerTest, RoundTripWithTheSigningSidesPadding) {
    struct Case {
        const char* keyType;
        int bits;
        const char* algorithm;
        sec::SecPadding padding;
    };
    // The expected paddingFor value for each key type and hash name: every EC case expects 1, and
    // RSA expects its own value for each SHA-2 name and 1 for SHA1.
    const Case cases[] = {
        {"EC", 256, "SHA256", 1},        {"EC", 384, "SHA384", 1},        {"EC", 521, "SHA512", 1},
        {"RSA", 2048, "SHA256", 0x8004}, {"RSA", 2048, "SHA384", 0x8005}, {"RSA", 2048, "SHA512", 0x8006},
        {"RSA", 2048, "SHA1", 1},
    };
    SigningManager signer;
    VerificationManager verifier;
    const Bytes message = textBytes("message");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyType) + " " + c.algorithm);
        const bool rsa = std::string(c.keyType) == "RSA";
        const auto pair = makeKeyPair(rsa ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC, c.bits);
        // A second pair of the same type and size, used only to show that a signature does not
        // verify under a foreign public key.
        const auto other = makeKeyPair(rsa ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC, c.bits);
        ASSERT_NE(pair.privateKey, nullptr);
        // paddingFor is checked on the public key alone, before any signing, so a wrong table
        // entry fails here even when the round trip succeeds.
        EXPECT_EQ(VerificationManager::paddingFor(pair.publicKey, c.algorithm), c.padding);
        const Bytes digest = signer.getHashWithHashAlgo(c.algorithm, message);
        auto request = std::make_shared<SigningRequest>();
        request->setPrivateKeyWithAPrivateKey(pair.privateKey);
        request->setDigestWithADigest(digest);
        request->setKeyTypeWithAKeyType(c.keyType);
        request->setDigestAlgorithmWithADigestAlgoritm(c.algorithm);
        const Bytes signature = signer.signDataWithASigningRequest(request)->getSigendData();
        ASSERT_FALSE(signature.empty());

        EXPECT_TRUE(verifier.verify(signature, digest, pair.publicKey, c.algorithm));
        EXPECT_TRUE(verifier.verify(signature, digest, pair.publicKey));
        Bytes changedDigest = digest;
        // Flipping the lowest bit of the first digest byte must be enough for every case to
        // refuse.
        changedDigest[0] ^= 1;
        EXPECT_FALSE(verifier.verify(signature, changedDigest, pair.publicKey, c.algorithm));
        Bytes changedSignature = signature;
        changedSignature[changedSignature.size() / 2] ^= 0x10;
        EXPECT_FALSE(verifier.verify(changedSignature, digest, pair.publicKey, c.algorithm));
        EXPECT_FALSE(verifier.verify(signature, digest, other.publicKey, c.algorithm));
        // Only the RSA cases with a SHA-2 name reach this: SHA1 selects padding 1 for the same
        // key, and that must not accept a signature made with the named padding.
        if (rsa && c.padding != 1) {
            // The DigestInfo signature does not pass as a bare block, nor the other way round.
            EXPECT_FALSE(verifier.verify(signature, digest, pair.publicKey, "SHA1"));
        }
    }
}

TEST_F(VerificationManagerTest, UnusableArgumentsNeverVerify) {
    VerificationManager verifier;
    const auto pair = makeKeyPair(sec::kSecAttrKeyTypeEC, 256);
    const Bytes digest = verifier.getSHA256(textBytes("m"));
    // Each call lacks one usable part: a null key, an empty signature, an empty digest, and last
    // the same short signature bytes over a real digest that no key produced. All four must return
    // false.
    EXPECT_FALSE(verifier.verify({0x30, 0x00}, digest, nullptr));
    EXPECT_FALSE(verifier.verify({}, digest, pair.publicKey));
    EXPECT_FALSE(verifier.verify({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, {}, pair.publicKey));
    EXPECT_FALSE(verifier.verify({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, digest, pair.publicKey));
}

}  // namespace
