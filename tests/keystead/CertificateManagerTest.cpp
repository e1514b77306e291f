/*
 * Tests CertificateManager's certificate signing requests and its keychain storage of
 * certificates. For each test key configuration, a request is built, decoded from base64 and
 * checked twice. OpenSSL's API checks the subject entries, version, attributes and signature
 * algorithm, and the openssl command line checks the signature, the ASN.1 string types, the NULL
 * parameters and the public key. Other tests cover absent versus empty subject values, exact
 * key-type matching, failure results, the signedResult field, and certificates stored and fetched
 * by alias. The helpers turn DER and asn1parse text into vectors that whole expectations can
 * compare at once.
 */
#include "Keystead/CertificateManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "CertificateManagerTestKeys.h"
#include "Keystead/KeyPairAttributes.h"
#include "Keystead/Singleton.h"
#include "Keystead/SubjectDN.h"
#include "platform/foundation/Base64.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecItem.h"
#include "support/TestEnvironment.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace {

namespace sec = platform::security;
using keystead::CertificateManager;
using keystead::KeyPairAttributes;
using keystead::SubjectDN;
using certificate_test::Bytes;
using orvella::testing::FreshTest;
using orvella::testing::runCommand;
using Text = std::optional<std::string>;

// Passes the key type on unchanged, so tests can hand over std::nullopt, an empty string or
// near-miss spellings as well as the real types.
std::shared_ptr<KeyPairAttributes> attributesOfType(Text keyType) {
    auto attributes = std::make_shared<KeyPairAttributes>();
    attributes->setKeyType(std::move(keyType));
    return attributes;
}

// std::nullopt marks a field the request must leave out, while "" is a present but empty value;
// the absent-versus-empty test relies on that difference.
std::shared_ptr<SubjectDN> subject(Text commonName, Text serialNumber, Text email) {
    auto dn = std::make_shared<SubjectDN>();
    dn->setCommonName(std::move(commonName));
    dn->setSerialNumber(std::move(serialNumber));
    dn->setEmaiAddress(std::move(email));
    return dn;
}

using X509Req = platform::ossl::X509Req;

X509Req parseRequest(const Bytes& der) {
    const unsigned char* p = der.data();
    // d2i_X509_REQ advances p and returns null on malformed DER, so callers check the handle
    // before using it.
    return X509Req(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
}

// The defaulted equality lets a whole expected vector of entries be compared in one EXPECT_EQ,
// including the ASN.1 string type of each value.
struct SubjectEntry {
    int nid;
    int type;
    std::string value;
    bool operator==(const SubjectEntry&) const = default;
};

std::vector<SubjectEntry> subjectEntries(X509_REQ* req) {
    std::vector<SubjectEntry> out;
    X509_NAME* name = X509_REQ_get_subject_name(req);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        // The value is copied by its stored length, not up to a NUL, so an empty value gives ""
        // and multi-byte UTF-8 comes back byte for byte.
        out.push_back({OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), ASN1_STRING_type(data),
                       std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                   static_cast<std::size_t>(ASN1_STRING_length(data)))});
        // One attribute per relative distinguished name.
        EXPECT_EQ(X509_NAME_ENTRY_set(entry), i);
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // std::getline drops each '\n', and a final newline adds no empty line; empty text gives no
    // lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Runs the openssl command line on the request and checks what the request must show.
class RequestChecks {
public:
    RequestChecks(const std::string& dir, const Bytes& der) : dir_(dir) {
        // Every instance writes to the same request.der in the given directory, so the checks of
        // one request must run before the next instance overwrites it.
        EXPECT_TRUE(certificate_test::writeFile(path(), der));
    }
    std::string path() const { return dir_ + "/request.der"; }

    void expectVerified() const {
        std::string output;
        // Both a zero exit status and the "verify OK" text are required, and the tool's output is
        // attached to either failure.
        EXPECT_EQ(runCommand("openssl req -inform DER -in " + path() + " -noout -verify", &output), 0) << output;
        EXPECT_NE(output.find("verify OK"), std::string::npos) << output;
    }

    std::string publicKeyPem() const {
        std::string output;
        // The PEM text is later compared byte for byte with the output of openssl pkey or with
        // OpenSSL's own PEM, so all of them must use the same PEM format.
        EXPECT_EQ(runCommand("openssl req -inform DER -in " + path() + " -noout -pubkey", &output), 0) << output;
        return output;
    }

    // The request as openssl asn1parse lists it.
    std::string asn1parse() const {
        std::string output;
        EXPECT_EQ(runCommand("openssl asn1parse -inform DER -in " + path(), &output), 0) << output;
        return output;
    }

private:
    std::string dir_;
};

// The object names that each NULL follows in asn1parse output.
std::vector<std::string> objectsBeforeNulls(const std::string& asn1) {
    std::vector<std::string> out;
    const auto all = lines(asn1);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].find("prim: NULL") == std::string::npos) continue;
        const std::string& previous = i > 0 ? all[i - 1] : std::string();
        const auto colon = previous.rfind(':');
        out.push_back(previous.find("prim: OBJECT") != std::string::npos && colon != std::string::npos ? previous.substr(colon + 1)
                                                                                                       : "<not after an OBJECT>");
    }
    return out;
}

// Subject attribute lines in asn1parse output: "commonName=UTF8STRING" and so on, in order.
std::vector<std::string> subjectAttributeTypes(const std::string& asn1) {
    std::vector<std::string> out;
    const auto all = lines(asn1);
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        for (const char* name : {":commonName", ":serialNumber", ":emailAddress"}) {
            if (all[i].find("prim: OBJECT") != std::string::npos && all[i].size() >= std::strlen(name) &&
                all[i].compare(all[i].size() - std::strlen(name), std::string::npos, name) == 0) {
                const std::string& next = all[i + 1];
                const auto primAt = next.find("prim: ");
                std::string type = primAt == std::string::npos ? "?" : next.substr(primAt + 6);
                type = type.substr(0, type.find_first_of(" :"));
                out.push_back(std::string(name + 1) + "=" + type);
            }
        }
    }
    return out;
}

// Runs once per entry of allKeyConfigs; FreshTest supplies the env whose data directory the checks
// write into.
class CertificateManagerKeyTest : public FreshTest, public ::testing::WithParamInterface<certificate_test::KeyConfig> {};

TEST_P(CertificateManagerKeyTest, RequestIsAcceptedByOpenSsl) {
    const auto& config = GetParam();
    const auto& key = certificate_test::testKey(config);
    ASSERT_TRUE(key.privateKey);
    // The size of the last generation stays at its default: the request must not depend on it.
    ASSERT_EQ(keystead::Singleton::sharedInstance()->keySize(), "256");

    auto manager = CertificateManager::getInstance();
    // The attribute constants are chosen by the configuration, so the manager builds an RSA or EC
    // request to match the key passed in.
    manager->setKeyPairAttributesWithAKeyAtt(attributesOfType(config.rsa ? KeyPairAttributes::RSA() : KeyPairAttributes::EC()));
    const std::string commonName = "user-1 \xC3\xA9t\xC3\xA9";  // UTF-8 beyond ASCII
    const std::string base64 = manager->generateCertificateSigningRequestWithSubjectDN(
        subject(commonName, "device-0042", "someone@example.org"), key.publicRaw, key.privateKey);

    ASSERT_FALSE(base64.empty());
    // The base64 must be a single unbroken line: with more than 76 characters, an encoder that
    // wraps lines would have inserted a break.
    EXPECT_EQ(base64.find_first_of("\r\n"), std::string::npos);
    EXPECT_GT(base64.size(), 76u);
    auto der = platform::foundation::Base64::decode(base64);
    ASSERT_TRUE(der.has_value());
    // Re-encoding the decoded bytes must give the same text, so padding and alphabet match the
    // platform encoder exactly.
    EXPECT_EQ(platform::foundation::Base64::encode(*der), base64);

    RequestChecks checks(env.dataDirectory(), *der);
    checks.expectVerified();

    auto req = parseRequest(*der);
    ASSERT_TRUE(req);
    // Each subject value is expected as a UTF8String, the ASCII serial number and email as well as
    // the non-ASCII common name, each in its own relative distinguished name and in this order.
    EXPECT_EQ(subjectEntries(req.get()),
              (std::vector<SubjectEntry>{{NID_commonName, V_ASN1_UTF8STRING, commonName},
                                         {NID_serialNumber, V_ASN1_UTF8STRING, "device-0042"},
                                         {NID_pkcs9_emailAddress, V_ASN1_UTF8STRING, "someone@example.org"}}));
    // A version field of 0 and no attributes at all: the request carries only subject, key and
    // signature.
    EXPECT_EQ(X509_REQ_get_version(req.get()), 0);
    EXPECT_EQ(X509_REQ_get_attr_count(req.get()), 0);
    EXPECT_EQ(X509_REQ_get_signature_nid(req.get()), config.rsa ? NID_sha256WithRSAEncryption : NID_ecdsa_with_SHA256);

    const std::string asn1 = checks.asn1parse();
    EXPECT_EQ(subjectAttributeTypes(asn1),
              (std::vector<std::string>{"commonName=UTF8STRING", "serialNumber=UTF8STRING", "emailAddress=UTF8STRING"}))
        << asn1;
    // RSA algorithm identifiers carry NULL parameters in both the key info and the signature
    // algorithm, while the EC request must contain no NULL anywhere.
    const std::vector<std::string> nullsExpected =
        config.rsa ? std::vector<std::string>{"rsaEncryption", "sha256WithRSAEncryption"} : std::vector<std::string>{};
    EXPECT_EQ(objectsBeforeNulls(asn1), nullsExpected) << asn1;

    // The request's public key is the key's own.
    const std::string requestKey = checks.publicKeyPem();
    // For a keychain key, the private key is written to PEM and openssl derives its public key, so
    // the request's key is compared with one computed outside the library.
    if (!config.secureElement) {
        const std::string privatePath = env.dataDirectory() + "/private.pem";
        ASSERT_TRUE(certificate_test::writePrivateKeyPem(key.privateKey->evpKey(), privatePath));
        std::string expected;
        ASSERT_EQ(runCommand("openssl pkey -in " + privatePath + " -pubout", &expected), 0) << expected;
        EXPECT_EQ(requestKey, expected);
    } else {
        // A secure-element private key never leaves the element: compare with the exported
        // public key as OpenSSL wraps it.
        auto rebuilt = certificate_test::opensslPublicKeyFromRaw(key.publicRaw, false);
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(requestKey, certificate_test::opensslSpkiPem(rebuilt.get()));
        EXPECT_TRUE(key.privateKey->isSecureElement());
    }
}

// The configuration name becomes the test-name suffix, e.g. .../EC256 or .../RSA4096.
INSTANTIATE_TEST_SUITE_P(Keys, CertificateManagerKeyTest, ::testing::ValuesIn(certificate_test::allKeyConfigs()),
                         [](const auto& info) { return info.param.name; });

class CertificateManagerTest : public FreshTest {
protected:
    // Counts the keychain certificate items with this label; a failed query, including no match,
    // counts as 0.
    static std::size_t certificatesUnder(const std::string& alias) {
        platform::foundation::Value query;
        query.set(sec::kSecClass, sec::kSecClassCertificate);
        query.set(sec::kSecAttrLabel, alias);
        query.set(sec::kSecReturnRef, true);
        query.set(sec::kSecMatchLimit, sec::kSecMatchLimitAll);
        platform::foundation::Value result;
        return sec::SecItemCopyMatching(query, &result) == sec::errSecSuccess ? result.size() : 0;
    }
};

TEST_F(CertificateManagerTest, AbsentValuesAreLeftOutAndEmptyOnesKeptEmpty) {
    struct Case {
        Text commonName, serialNumber, email;
        std::vector<SubjectEntry> entries;
    };
    // An absent field is left out of the subject, and an empty one stays as an empty UTF8String;
    // with all three absent, the subject is empty and the request must still verify.
    const std::vector<Case> cases = {
        {"only-cn", std::nullopt, std::nullopt, {{NID_commonName, V_ASN1_UTF8STRING, "only-cn"}}},
        {std::nullopt, "sn-1", "", {{NID_serialNumber, V_ASN1_UTF8STRING, "sn-1"}, {NID_pkcs9_emailAddress, V_ASN1_UTF8STRING, ""}}},
        {"", std::nullopt, "e@x",
         {{NID_commonName, V_ASN1_UTF8STRING, ""}, {NID_pkcs9_emailAddress, V_ASN1_UTF8STRING, "e@x"}}},
        {std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const auto* configName : {"EC256", "RSA2048"}) {
        const auto& config = *std::find_if(certificate_test::allKeyConfigs().begin(), certificate_test::allKeyConfigs().end(),
                                           [&](const auto& c) { return c.name == configName; });
        const auto& key = certificate_test::testKey(config);
        auto manager = CertificateManager::getInstance();
        manager->setKeyPairAttributesWithAKeyAtt(attributesOfType(config.rsa ? "RSA" : "EC"));
        for (const Case& c : cases) {
            const std::string base64 = manager->generateCertificateSigningRequestWithSubjectDN(
                subject(c.commonName, c.serialNumber, c.email), key.publicRaw, key.privateKey);
            auto der = platform::foundation::Base64::decode(base64);
            ASSERT_TRUE(der.has_value() && !der->empty());
            RequestChecks(env.dataDirectory(), *der).expectVerified();
            auto req = parseRequest(*der);
            ASSERT_TRUE(req);
            EXPECT_EQ(subjectEntries(req.get()), c.entries) << configName;
        }
    }
}

// getInstance returns the same object each time. A manager constructed directly starts with null
// attributes and signedResult 0, and it is not touched by changes to the shared one; the last
// attributes set replace earlier ones.
TEST_F(CertificateManagerTest, SharedAndSeparateManagers) {
    auto shared = CertificateManager::getInstance();
    EXPECT_EQ(CertificateManager::getInstance(), shared);
    CertificateManager separate;
    EXPECT_EQ(separate.keyPairAttributes(), nullptr);
    EXPECT_EQ(separate.signedResult(), 0);

    auto first = attributesOfType("EC");
    auto second = attributesOfType("RSA");
    shared->setKeyPairAttributesWithAKeyAtt(first);
    shared->setKeyPairAttributesWithAKeyAtt(second);
    EXPECT_EQ(shared->keyPairAttributes(), second);
    EXPECT_EQ(separate.keyPairAttributes(), nullptr);
}

TEST_F(CertificateManagerTest, OnlyTheExactKeyTypesBuildARequest) {
    const auto& key = certificate_test::testKey(certificate_test::allKeyConfigs()[0]);
    CertificateManager manager;
    auto dn = subject("abc", "1", "a@b");
    // No attributes at all.
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager.generateCertificateSigningRequestWithSubjectDN(dn, key.publicRaw, key.privateKey), "");
    // Only exact key types build a request: other spellings, a different case, a trailing blank,
    // an empty type and an absent type all give the empty string.
    for (const Text& type : {Text("ECDSA"), Text("ec"), Text("rsa"), Text(""), Text(std::nullopt), Text("EC ")}) {
        manager.setKeyPairAttributesWithAKeyAtt(attributesOfType(type));
        EXPECT_EQ(manager.generateCertificateSigningRequestWithSubjectDN(dn, key.publicRaw, key.privateKey), "");
    }
    // No builder ran: nothing was signed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(CertificateManagerTest, FailuresGiveTheEmptyTextAndLeaveSignedResultAlone) {
    // In allKeyConfigs, index 0 is EC256 and index 5 is RSA2048.
    const auto& ecKey = certificate_test::testKey(certificate_test::allKeyConfigs()[0]);
    const auto& rsaKey = certificate_test::testKey(certificate_test::allKeyConfigs()[5]);
    auto manager = CertificateManager::getInstance();
    auto dn = subject("abc", std::nullopt, std::nullopt);

    manager->setKeyPairAttributesWithAKeyAtt(attributesOfType("EC"));
    // Without a private key, signing fails, the result is "" and signedResult keeps its 0.
    EXPECT_EQ(manager->generateCertificateSigningRequestWithSubjectDN(dn, ecKey.publicRaw, nullptr), "");  // signature fails
    EXPECT_EQ(manager->signedResult(), 0);
    // An EC point whose length fits no supported curve gives no request at all.
    Bytes cut(ecKey.publicRaw.begin(), ecKey.publicRaw.end() - 1);
    EXPECT_EQ(manager->generateCertificateSigningRequestWithSubjectDN(dn, cut, ecKey.privateKey), "");

    manager->setKeyPairAttributesWithAKeyAtt(attributesOfType("RSA"));
    // signedResult is set to -1 first, so the check after a successful RSA request shows that
    // success does not overwrite it either.
    manager->setSignedResult(-1);
    EXPECT_NE(manager->generateCertificateSigningRequestWithSubjectDN(dn, rsaKey.publicRaw, rsaKey.privateKey), "");
    EXPECT_EQ(manager->signedResult(), -1);
    manager->setSignedResult(0);
    EXPECT_EQ(manager->signedResult(), 0);
}

TEST_F(CertificateManagerTest, CertificatesAreStoredAndFoundByAlias) {
    auto manager = CertificateManager::getInstance();
    auto first = certificate_test::makeSelfSignedCertificate("first");
    auto second = certificate_test::makeSelfSignedCertificate("second");
    ASSERT_TRUE(first && second);
    const Bytes firstDer = certificate_test::certificateDer(first.get());
    const Bytes secondDer = certificate_test::certificateDer(second.get());

    testing::internal::CaptureStdout();
    // A successful store prints exactly this line, and the stored certificate's DER is read back
    // unchanged.
    manager->storeCertificateWithCertificate(sec::SecCertificateCreateWithData(firstDer), "device");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "certificate is stored in key chain\n");
    auto found = manager->getCertificateWithCertAlias("device");
    ASSERT_TRUE(found);
    EXPECT_EQ(sec::SecCertificateCopyData(found), firstDer);

    // The same alias again: the new certificate takes the old one's place.
    manager->storeCertificateWithCertificate(sec::SecCertificateCreateWithData(secondDer), "device");
    found = manager->getCertificateWithCertAlias("device");
    ASSERT_TRUE(found);
    EXPECT_EQ(sec::SecCertificateCopyData(found), secondDer);
    // Storing under an existing alias replaces the entry, so exactly one certificate remains under
    // that label.
    EXPECT_EQ(certificatesUnder("device"), 1u);
    // Storing the very same certificate again keeps it there.
    manager->storeCertificateWithCertificate(sec::SecCertificateCreateWithData(secondDer), "device");
    found = manager->getCertificateWithCertAlias("device");
    ASSERT_TRUE(found);
    EXPECT_EQ(sec::SecCertificateCopyData(found), secondDer);

    EXPECT_EQ(certificatesUnder("device"), 1u);

    // Another alias is its own entry; an alias never stored gives nothing.
    manager->storeCertificateWithCertificate(sec::SecCertificateCreateWithData(firstDer), "other");
    EXPECT_EQ(sec::SecCertificateCopyData(manager->getCertificateWithCertAlias("other")), firstDer);
    EXPECT_EQ(sec::SecCertificateCopyData(manager->getCertificateWithCertAlias("device")), secondDer);
    testing::internal::CaptureStdout();
    // An alias never stored gives nullptr and prints the failure line.
    EXPECT_EQ(manager->getCertificateWithCertAlias("never"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not get certificate\n");
}

TEST_F(CertificateManagerTest, CertificateBytesAreStoredAsEmailCert) {
    auto manager = CertificateManager::getInstance();
    auto cert = certificate_test::makeSelfSignedCertificate("mail");
    ASSERT_TRUE(cert);
    const Bytes der = certificate_test::certificateDer(cert.get());

    testing::internal::CaptureStdout();
    // These five bytes are refused by the store, which prints the failure line and stores nothing
    // under "email_cert".
    manager->generateCertificateFromCertificateBytesWithCertificateData(Bytes{0x30, 0x03, 0x02, 0x01, 0x00});
    const std::string refused = testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused, "failed to store certificate in key chain\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager->getCertificateWithCertAlias("email_cert"), nullptr);
    // The lookup prints its failure line; capturing stdout here keeps that line out of the test's
    // output.
    testing::internal::GetCapturedStdout();

    // Valid DER is stored under the fixed alias "email_cert" and read back byte for byte.
    manager->generateCertificateFromCertificateBytesWithCertificateData(der);
    auto found = manager->getCertificateWithCertAlias("email_cert");
    ASSERT_TRUE(found);
    EXPECT_EQ(sec::SecCertificateCopyData(found), der);
}

}  // namespace
