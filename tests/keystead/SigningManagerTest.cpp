/*
 * Exercises the key library's signing and verification managers. It checks digests by fixed name
 * against standard examples, the padding chosen from a request's key type and algorithm name, and
 * the status and signature bytes returned for generated keys. Each signing case builds a
 * SigningRequest with makeRequest, passes it to signDataWithASigningRequest and inspects the
 * SignedResponse. Independent checks run the openssl command line on files in a temporary
 * directory. Known-answer tests reproduce RSA signatures from Wycheproof vectors byte for byte.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Keystead/SigningManager.h"
#include "Keystead/VerificationManager.h"
#include "SigningManagerTestSupport.h"
#include "support/TestEnvironment.h"

namespace {

using keystead::SignedResponse;
using keystead::SigningManager;
using keystead::SigningRequest;
using keystead::VerificationManager;
using namespace keystead_test;

// Sets all four fields of a new record, so a case can pass a null key or an empty digest on
// purpose. The record is shared because signDataWithASigningRequest takes a shared_ptr.
std::shared_ptr<SigningRequest> makeRequest(const sec::SecKeyRef& key, const Bytes& digest, const std::string& keyType,
                                            const std::string& algorithm) {
    auto request = std::make_shared<SigningRequest>();
    request->setPrivateKeyWithAPrivateKey(key);
    request->setDigestWithADigest(digest);
    request->setKeyTypeWithAKeyType(keyType);
    request->setDigestAlgorithmWithADigestAlgoritm(algorithm);
    return request;
}

// ---- Digests ---------------------------------------------------------------------------------

struct DigestCase {
    const char* algorithm;
    std::string message;
    const char* expected;
};

// Standard two-block inputs: 56 bytes for the 64-byte-block hashes and 112 bytes for the
// 128-byte-block hashes. Once the length padding is appended, each needs a second compression
// block.
const std::string kTwoBlocks448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kTwoBlocks896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// The examples of FIPS 180-4 (and the empty message).
const DigestCase kDigestCases[] = {
    {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"SHA1", kTwoBlocks448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"SHA256", kTwoBlocks448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"SHA256", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"SHA384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"SHA384", "",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {"SHA384", kTwoBlocks896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"SHA512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"SHA512", "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"SHA512", kTwoBlocks896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
};

// Every case goes through five entry points: the direct getSHAx of each manager and the by-name
// dispatch of each. All five must equal the expected hex.
TEST(SigningManagerDigestTest, StandardExamplesThroughEveryEntryPoint) {
    SigningManager signing;
    VerificationManager verification;
    for (const auto& c : kDigestCases) {
        SCOPED_TRACE(std::string(c.algorithm) + " of " + std::to_string(c.message.size()) + " bytes");
        const Bytes data = textBytes(c.message);
        const std::string algorithm = c.algorithm;
        Bytes direct;
        Bytes fromVerification;
        // The comma operator makes both assignments in one statement. Only one of the four ifs
        // matches each table entry, because the table uses exactly these four names.
        if (algorithm == "SHA1") direct = signing.getSHA1WithBytesData(data), fromVerification = verification.getSHA1(data);
        if (algorithm == "SHA256") direct = signing.getSHA256WithBytesData(data), fromVerification = verification.getSHA256(data);
        if (algorithm == "SHA384") direct = signing.getSHA384WithBytesData(data), fromVerification = verification.getSHA384(data);
        if (algorithm == "SHA512") direct = signing.getSHA512WithBytesData(data), fromVerification = verification.getSHA512(data);
        EXPECT_EQ(toHex(direct), c.expected);
        // The expected hex has two characters per byte, so for SHA256 its 64 characters must give
        // a 32-byte digest.
        EXPECT_EQ(direct.size(), std::string(c.expected).size() / 2);
        EXPECT_EQ(signing.getHashWithHashAlgo(algorithm, data), direct);
        EXPECT_EQ(fromVerification, direct);
        EXPECT_EQ(verification.getHash(algorithm, data), direct);
        // Nothing carries over from one call to the next.
        EXPECT_EQ(signing.getHashWithHashAlgo(algorithm, data), direct);
    }
}

// Dispatch by name is exact and case-sensitive, with no trimming. Names outside the four supported
// ones, such as SHA224 or MD5, give an empty result rather than an error, in both managers.
TEST(SigningManagerDigestTest, NamesMustMatchExactly) {
    SigningManager signing;
    VerificationManager verification;
    const Bytes data = textBytes("abc");
    for (const char* name : {"sha256", "SHA-256", "SHA 256", "SHA256 ", "", "SHA224", "MD5", "Sha1"}) {
        EXPECT_TRUE(signing.getHashWithHashAlgo(name, data).empty()) << name;
        EXPECT_TRUE(verification.getHash(name, data).empty()) << name;
    }
}

// A derived manager's own digest is the one that the dispatch by name calls.
TEST(SigningManagerDigestTest, DispatchCallsTheOverridingDigest) {
    // This override compiles only if getSHA384WithBytesData is virtual. The check shows that
    // getHashWithHashAlgo calls through that virtual rather than a fixed implementation.
    struct Derived : SigningManager {
        Bytes getSHA384WithBytesData(const Bytes&) override { return {7, 7, 7}; }
    };
    Derived derived;
    EXPECT_EQ(derived.getHashWithHashAlgo("SHA384", textBytes("abc")), (Bytes{7, 7, 7}));
}

// One shared manager of each kind for the whole process, whichever thread asks first.
TEST(SigningManagerDigestTest, SharedInstances) {
    // Each thread writes only its own slot, so no lock is needed. The joins happen before any slot
    // is read, which makes every write visible to the checks below.
    std::vector<std::shared_ptr<SigningManager>> signing(8);
    std::vector<std::shared_ptr<VerificationManager>> verification(8);
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < signing.size(); ++i) {
            threads.emplace_back([&, i] {
                signing[i] = SigningManager::getInstance();
                verification[i] = VerificationManager::getInstance();
            });
        }
        for (auto& t : threads) t.join();
    }
    ASSERT_NE(SigningManager::getInstance(), nullptr);
    ASSERT_NE(VerificationManager::getInstance(), nullptr);
    for (std::size_t i = 0; i < signing.size(); ++i) {
        EXPECT_EQ(signing[i], SigningManager::getInstance());
        EXPECT_EQ(verification[i], VerificationManager::getInstance());
    }
}

// ---- Paddings and the raw signature ----------------------------------------------------------

TEST(SigningManagerPaddingTest, PaddingByKeyTypeAndAlgorithmName) {
    struct Case {
        const char* keyType;
        const char* algorithm;
        sec::SecPadding padding;
    };
    // Only the exact key type "RSA" with SHA256, SHA384 or SHA512 selects a named padding. SHA1,
    // lowercase names, EC keys and empty strings all fall back to padding 1.
    const Case cases[] = {
        {"RSA", "SHA256", 0x8004}, {"RSA", "SHA384", 0x8005}, {"RSA", "SHA512", 0x8006},
        {"RSA", "SHA1", 1},  // the bare PKCS#1 block, not 0x8002
        {"RSA", "", 1},      {"RSA", "sha256", 1},        {"EC", "SHA512", 1},
        {"EC", "SHA256", 1}, {"rsa", "SHA256", 1},        {"", "SHA256", 1},
    };
    SigningManager manager;
    for (const auto& c : cases) {
        // The key and digest are left null and empty because the padding choice reads only the key
        // type and the algorithm name.
        auto request = makeRequest(nullptr, {}, c.keyType, c.algorithm);
        EXPECT_EQ(manager.getPaddingWithASigningRequest(request), c.padding) << c.keyType << "/" << c.algorithm;
    }
}

// Fixture for the tests that generate keys; each of them starts from FreshTest.
class SigningManagerTest : public orvella::testing::FreshTest {};

TEST_F(SigningManagerTest, SignatureLengthIsWhatThePlatformWrote) {
    struct Case {
        const char* platformType;
        int bits;
        const char* keyType;
        std::int32_t status;
        std::size_t length;  // exact for RSA, at most for EC (DER)
    };
    // The key type string chooses the output buffer: "RSA" gets 512 bytes and anything else gets
    // 256. A 4096-bit RSA key labelled "EC" therefore fails with -50 and empty data, while EC keys
    // under any label fit. EC lengths are upper bounds because DER integers vary in length.
    const Case cases[] = {
        {"RSA", 2048, "RSA", 0, 256},   // 256 bytes out of the 512-byte buffer
        {"RSA", 4096, "RSA", 0, 512},
        {"RSA", 4096, "EC", -50, 0},    // the 256-byte buffer is too small
        {"EC", 256, "EC", 0, 72},
        {"EC", 521, "EC", 0, 139},
        {"EC", 384, "rsa", 0, 104},     // "rsa" is not "RSA": the 256-byte buffer and padding 1
        {"EC", 384, "", 0, 104},
    };
    SigningManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platformType) + " " + std::to_string(c.bits) + " as '" + c.keyType + "'");
        const auto pair = makeKeyPair(c.platformType == std::string("RSA") ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC, c.bits);
        ASSERT_NE(pair.privateKey, nullptr);
        const Bytes digest = manager.getSHA256WithBytesData(textBytes("payload"));
        auto response = manager.signDataWithASigningRequest(makeRequest(pair.privateKey, digest, c.keyType, "SHA256"));
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->getStatus(), c.status);
        // A response never carries a key reference back. signedData is present even on failure, as
        // an empty value.
        EXPECT_EQ(response->getSecKeyReference(), nullptr);
        ASSERT_TRUE(response->signedData().has_value());
        if (c.status != 0) {
            EXPECT_TRUE(response->getSigendData().empty());
        } else if (std::string(c.platformType) == "RSA") {
            EXPECT_EQ(response->getSigendData().size(), c.length);
        } else {
            EXPECT_LE(response->getSigendData().size(), c.length);
            EXPECT_EQ(response->getSigendData().front(), 0x30);  // a DER SEQUENCE of r and s
        }
    }
}

TEST_F(SigningManagerTest, NothingIsSignedWithoutKeyOrDigest) {
    SigningManager manager;
    const auto pair = makeKeyPair(sec::kSecAttrKeyTypeEC, 256);
    ASSERT_NE(pair.privateKey, nullptr);
    const Bytes digest = manager.getSHA256WithBytesData(textBytes("payload"));
    struct Case {
        const char* what;
        std::shared_ptr<SigningRequest> request;
    };
    // Each malformed request must still get a response, with a nonzero status, empty data and no
    // key reference. This includes no request at all and a public key in place of a private one.
    const Case cases[] = {
        {"no request", nullptr},
        {"empty record", std::make_shared<SigningRequest>()},
        {"no key", makeRequest(nullptr, digest, "EC", "SHA256")},
        {"empty digest", makeRequest(pair.privateKey, {}, "EC", "SHA256")},
        // An unknown algorithm name gives an empty digest, which is never signed.
        {"unknown algorithm", makeRequest(pair.privateKey, manager.getHashWithHashAlgo("SHA-256", textBytes("x")), "EC", "SHA-256")},
        {"public key", makeRequest(pair.publicKey, digest, "EC", "SHA256")},
    };
    for (const auto& c : cases) {
        auto response = manager.signDataWithASigningRequest(c.request);
        ASSERT_NE(response, nullptr) << c.what;
        EXPECT_NE(response->getStatus(), 0) << c.what;
        EXPECT_TRUE(response->getSigendData().empty()) << c.what;
        EXPECT_EQ(response->getSecKeyReference(), nullptr) << c.what;
    }
    // An empty digest with a valid private key is refused specifically with status -50.
    EXPECT_EQ(manager.signDataWithASigningRequest(makeRequest(pair.privateKey, {}, "EC", "SHA256"))->getStatus(), -50);
    // A digest that does not fit the DigestInfo padding is refused by the platform.
    const auto rsa = makeKeyPair(sec::kSecAttrKeyTypeRSA, 2048);
    // A 20-byte SHA1 digest sent under the SHA256 name gets the named padding, which expects a
    // 32-byte digest, so the platform refuses it.
    auto response = manager.signDataWithASigningRequest(
        makeRequest(rsa.privateKey, manager.getSHA1WithBytesData(textBytes("x")), "RSA", "SHA256"));
    EXPECT_NE(response->getStatus(), 0);
    EXPECT_TRUE(response->getSigendData().empty());
}

// ---- Independent checks with the openssl command line ----------------------------------------

TEST_F(SigningManagerTest, SignaturesVerifyWithTheOpensslCommandLine) {
    struct Case {
        const char* keyType;
        int bits;
        const char* algorithm;
        const char* dgst;
    };
    // openssl dgst hashes the message with the given digest and checks the signature over that
    // hash. An EC key therefore verifies whatever name the request carries, as long as the digest
    // inside it matches.
    const Case cases[] = {
        {"EC", 256, "SHA256", "-sha256"}, {"EC", 384, "SHA384", "-sha384"}, {"EC", 521, "SHA512", "-sha512"},
        {"EC", 256, "SHA512", "-sha512"},  // the name is not read for EC keys
        {"RSA", 2048, "SHA256", "-sha256"}, {"RSA", 2048, "SHA384", "-sha384"}, {"RSA", 2048, "SHA512", "-sha512"},
    };
    orvella::testing::TempDir dir;
    SigningManager manager;
    const Bytes message = textBytes("<AuthorisationData><DeviceID>device-1</DeviceID></AuthorisationData>");
    // The message file is written once. pub.pem and sig.bin are overwritten for each case.
    writeFile(dir.path() + "/msg.bin", message);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyType) + " " + std::to_string(c.bits) + " " + c.algorithm);
        const bool rsa = std::string(c.keyType) == "RSA";
        const auto pair = makeKeyPair(rsa ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC, c.bits);
        ASSERT_NE(pair.privateKey, nullptr);
        auto response = manager.signDataWithASigningRequest(
            makeRequest(pair.privateKey, manager.getHashWithHashAlgo(c.algorithm, message), c.keyType, c.algorithm));
        ASSERT_EQ(response->getStatus(), 0);
        // The PEM is built by OpenSSL alone from the key's exported form, so the verification does
        // not rely on the library under test.
        const std::string pem = publicKeyPem(pair.publicKey);
        ASSERT_FALSE(pem.empty());
        writeFile(dir.path() + "/pub.pem", textBytes(pem));
        writeFile(dir.path() + "/sig.bin", response->getSigendData());
        std::string output;
        const int exit = orvella::testing::runCommand("openssl dgst " + std::string(c.dgst) + " -verify " + dir.path() +
                                                          "/pub.pem -signature " + dir.path() + "/sig.bin " + dir.path() + "/msg.bin",
                                                      &output);
        EXPECT_EQ(exit, 0) << output;
        EXPECT_NE(output.find("Verified OK"), std::string::npos) << output;
        // A changed message fails.
        writeFile(dir.path() + "/other.bin", textBytes("something else"));
        // The same signature checked against a different message must give a nonzero exit.
        EXPECT_NE(orvella::testing::runCommand("openssl dgst " + std::string(c.dgst) + " -verify " + dir.path() +
                                               "/pub.pem -signature " + dir.path() + "/sig.bin " + dir.path() + "/other.bin"),
                  0);
    }
}

// Verify-recover strips the PKCS#1 type-1 padding and shows what was signed. For SHA1 (padding 1)
// that is the bare 20-byte digest; for SHA256 it is the DigestInfo prefix followed by the 32-byte
// digest. A 2048-bit key always gives a 256-byte signature.
TEST_F(SigningManagerTest, RsaPaddingOneCarriesTheBareDigest) {
    orvella::testing::TempDir dir;
    SigningManager manager;
    const auto pair = makeKeyPair(sec::kSecAttrKeyTypeRSA, 2048);
    ASSERT_NE(pair.privateKey, nullptr);
    writeFile(dir.path() + "/pub.pem", textBytes(publicKeyPem(pair.publicKey)));
    const Bytes message = textBytes("request xml");
    struct Case {
        const char* algorithm;
        Bytes recovered;  // what the public-key operation reveals under the PKCS#1 block
    };
    const Bytes sha1 = manager.getSHA1WithBytesData(message);
    const Bytes sha256 = manager.getSHA256WithBytesData(message);
    Bytes withInfo = digestInfoPrefix("SHA-256");
    withInfo.insert(withInfo.end(), sha256.begin(), sha256.end());
    const Case cases[] = {
        {"SHA1", sha1},        // padding 1: no DigestInfo
        {"SHA256", withInfo},  // 0x8004: DigestInfo of SHA-256
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        auto response = manager.signDataWithASigningRequest(
            makeRequest(pair.privateKey, manager.getHashWithHashAlgo(c.algorithm, message), "RSA", c.algorithm));
        ASSERT_EQ(response->getStatus(), 0);
        EXPECT_EQ(response->getSigendData().size(), 256u);
        writeFile(dir.path() + "/sig.bin", response->getSigendData());
        std::string output;
        ASSERT_EQ(orvella::testing::runCommand("openssl pkeyutl -verifyrecover -pubin -inkey " + dir.path() +
                                                   "/pub.pem -pkeyopt rsa_padding_mode:pkcs1 -in " + dir.path() +
                                                   "/sig.bin -out " + dir.path() + "/recovered.bin",
                                               &output),
                  0)
            << output;
        // The bytes are compared as hex so that a mismatch prints in readable form.
        EXPECT_EQ(toHex(readFile(dir.path() + "/recovered.bin")), toHex(c.recovered));
    }
}

// ---- Known-answer signatures -----------------------------------------------------------------

// RSASSA-PKCS1-v1_5 is deterministic: each vector's key signs its message to exactly the
// expected bytes. SHA-256/384/512 go through the named paddings; SHA-1 and SHA-224 through the
// bare padding ("SHA1") with the DigestInfo put in front of the digest by the test.
TEST_F(SigningManagerTest, WycheproofRsaSignaturesAreReproducedExactly) {
    const auto vectors = loadVectors("rsa_pkcs1_2048_sig_gen_test.json");
    SigningManager manager;
    int checked = 0;
    for (const auto& group : vectors["testGroups"]) {
        const std::string sha = group["sha"];
        // The vectors carry PKCS#8 keys, but SecKeyCreateWithData is given the PKCS#1
        // RSAPrivateKey DER, so the key is converted first.
        const Bytes privateKey = pkcs1PrivateKey(fromHex(group["privateKeyPkcs8"]));
        ASSERT_FALSE(privateKey.empty());
        auto key = sec::SecKeyCreateWithData(privateKey, sec::kSecAttrKeyTypeRSA, sec::SecKey::Class::Private);
        ASSERT_NE(key, nullptr) << sha;
        for (const auto& test : group["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(test["tcId"].get<int>()) + " " + sha);
            const Bytes message = fromHex(test["msg"]);
            std::shared_ptr<SigningRequest> request;
            if (sha == "SHA-256" || sha == "SHA-384" || sha == "SHA-512") {
                // "SHA-256".substr(4) is "256", which gives the library's name "SHA256".
                const std::string name = "SHA" + sha.substr(4);
                request = makeRequest(key, manager.getHashWithHashAlgo(name, message), "RSA", name);
            } else {
                // The other hashes, such as SHA-1 and SHA-224, have no named padding here. The
                // test computes the digest with OpenSSL and builds DigestInfo followed by the
                // digest itself. It then signs with "SHA1", which selects the bare padding 1.
                Bytes block = digestInfoPrefix(sha);
                const Bytes digest = opensslDigest(sha, message);
                block.insert(block.end(), digest.begin(), digest.end());
                request = makeRequest(key, block, "RSA", "SHA1");
            }
            auto response = manager.signDataWithASigningRequest(request);
            ASSERT_EQ(response->getStatus(), 0);
            EXPECT_EQ(toHex(response->getSigendData()), test["sig"].get<std::string>());
            ++checked;
        }
    }
    // Matching the vector file's own count shows that every test of every group was run.
    EXPECT_EQ(checked, vectors["numberOfTests"].get<int>());
}

}  // namespace
