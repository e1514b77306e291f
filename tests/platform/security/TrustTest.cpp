/*
 * Tests the certificate and trust API against a throwaway three-level PKI made with the openssl
 * command line. It covers certificates parsed from DER and stored as keychain items, and chains
 * evaluated against added, settings-configured and per-evaluation anchors, host names and the
 * injectable clock. It also covers the random-bytes call. Each TrustTest builds a fresh Pki as a
 * member before SetUp runs, and SetUp pins the test clock to the wall clock so the 30-day validity
 * window covers it. Anchors added with TrustAnchors::add stay until TrustAnchors::clear or
 * env.restart, so the order of steps inside a test matters.
 */
#include <ctime>
#include <set>

#include <gtest/gtest.h>

#include "SecurityTestSupport.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Settings.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecItem.h"
#include "support/TestEnvironment.h"

using namespace platform::security;
using platform::foundation::Bytes;
using platform::foundation::Date;
using platform::foundation::Settings;
using platform::foundation::Value;
using orvella::testing::FreshTest;
using orvella::testing::runCommand;
using orvella::testing::TempDir;

namespace {

// A root, an intermediate and a leaf for localhost and 127.0.0.1, valid for 30 days from now;
// and a leaf whose common name is localhost but that names no subject alternative name.
struct Pki {
    // Holds the generated keys and certificates; rootPem is a path into this directory.
    TempDir dir;
    // Each is null if its file did not parse as a certificate; SetUp asserts all four before any
    // test body runs.
    SecCertificateRef root, intermediate, leaf, commonNameOnly;
    // A path, not the PEM text, for settings that name anchor files.
    std::string rootPem;

    Pki() {
        const std::string d = dir.path();
        std::string script =
            "cd " + d + " && "
            "printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n' > ca.ext && "
            "printf 'basicConstraints=CA:FALSE\\nsubjectAltName=DNS:localhost,IP:127.0.0.1\\n' > leaf.ext && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 30 -subj /CN=Test-Root && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout int.key -out int.csr "
            "-subj /CN=Test-Intermediate && "
            "openssl x509 -req -in int.csr -CA root.pem -CAkey root.key -CAcreateserial -days 30 -extfile ca.ext "
            "-out int.pem && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.csr "
            "-subj /CN=localhost && "
            "openssl x509 -req -in leaf.csr -CA int.pem -CAkey int.key -CAcreateserial -days 30 -extfile leaf.ext "
            "-out leaf.pem && "
            "printf 'basicConstraints=CA:FALSE\\n' > cn.ext && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout cn.key -out cn.csr "
            "-subj /CN=localhost && "
            "openssl x509 -req -in cn.csr -CA int.pem -CAkey int.key -CAcreateserial -days 30 -extfile cn.ext "
            "-out cn.pem && "
            "for n in root int leaf cn; do openssl x509 -in $n.pem -outform DER -out $n.der; done";
        std::string out;
        // A failing script records a failure with its output but does not stop construction;
        // SetUp's assertion then stops the test on any certificate that did not load.
        if (runCommand(script, &out) != 0) ADD_FAILURE() << out;
        root = SecCertificateCreateWithData(security_test::readFile(d + "/root.der"));
        intermediate = SecCertificateCreateWithData(security_test::readFile(d + "/int.der"));
        leaf = SecCertificateCreateWithData(security_test::readFile(d + "/leaf.der"));
        commonNameOnly = SecCertificateCreateWithData(security_test::readFile(d + "/cn.der"));
        rootPem = d + "/root.pem";
    }
};

}  // namespace

class TrustTest : public FreshTest {
protected:
    Pki pki;
    void SetUp() override {
        // An ASSERT in SetUp keeps the test body from running on a broken PKI.
        ASSERT_TRUE(pki.root && pki.intermediate && pki.leaf && pki.commonNameOnly);
        // The certificates are valid for 30 days from the moment openssl made them, so the test
        // clock must start at the real time; later advances are relative to this.
        env.clock().setNow(Date::fromUnixTime(static_cast<double>(std::time(nullptr))).sinceReferenceDate);
    }
    // Leaf plus intermediate without the root: the root has to come from some anchor. A creation
    // failure is only an expectation, so the test goes on.
    SecTrustRef trustFor(const std::string& host) {
        SecTrustRef trust;
        EXPECT_EQ(SecTrustCreateWithCertificates({pki.leaf, pki.intermediate}, host, &trust), 0);
        return trust;
    }
};

TEST_F(TrustTest, CertificatesFromDer) {
    EXPECT_EQ(SecCertificateCopySubjectSummary(pki.leaf), "localhost");
    EXPECT_NE(pki.leaf->description().find("s: localhost"), std::string::npos);
    Bytes der = SecCertificateCopyData(pki.leaf);
    EXPECT_EQ(der, security_test::readFile(pki.dir.path() + "/leaf.der"));
    // One extra byte after valid DER is refused, so parsing must consume exactly the whole buffer.
    Bytes trailing = der;
    trailing.push_back(0);
    EXPECT_FALSE(SecCertificateCreateWithData(trailing));
    // A short buffer that is not a certificate is refused too.
    EXPECT_FALSE(SecCertificateCreateWithData(Bytes{0x30, 0x03, 0x02, 0x01, 0x01}));
    // The root's key matches the rsa:2048 in the script, and a key taken from a certificate has no
    // private part.
    SecKeyRef key = SecCertificateCopyKey(pki.root);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->keyType(), kSecAttrKeyTypeRSA);
    EXPECT_EQ(key->sizeInBits(), 2048);
    EXPECT_FALSE(key->isPrivate());

    // Certificates are keychain items too, found by label and by reference.
    ASSERT_EQ(SecItemAdd(Value{{kSecClass, kSecClassCertificate}, {kSecValueRef, Value(pki.leaf)},
                               {kSecAttrLabel, "email_cert"}},
                         nullptr),
              0);
    // The same certificate under the same label again is refused rather than stored twice.
    EXPECT_EQ(SecItemAdd(Value{{kSecClass, kSecClassCertificate}, {kSecValueRef, Value(pki.leaf)},
                               {kSecAttrLabel, "email_cert"}},
                         nullptr),
              errSecDuplicateItem);
    Value result;
    ASSERT_EQ(SecItemCopyMatching(Value{{kSecClass, kSecClassCertificate}, {kSecAttrLabel, "email_cert"},
                                        {kSecReturnRef, true}},
                                  &result),
              0);
    // With kSecReturnRef the result holds the certificate object; equal DER shows it is the one
    // added.
    auto found = result.objectAs<SecCertificate>();
    ASSERT_TRUE(found);
    EXPECT_EQ(SecCertificateCopyData(found), der);
}

TEST_F(TrustTest, EvaluationAgainstAnchorsTimeAndHost) {
    OSStatus error = 0;
    // With no anchor the chain ends at the intermediate, which nothing vouches for.
    EXPECT_FALSE(SecTrustEvaluateWithError(trustFor("localhost"), &error)) << "no anchors yet";
    EXPECT_EQ(error, errSecNotTrusted);

    // The root now serves every later evaluation in this test until cleared.
    TrustAnchors::add(pki.root);
    for (const char* host : {"localhost", "127.0.0.1", ""}) {
        SCOPED_TRACE(host);
        SecTrustRef trust = trustFor(host);
        EXPECT_TRUE(SecTrustEvaluateWithError(trust, &error));
        EXPECT_EQ(error, 0);
        // After evaluation the chain includes the anchor: leaf at 0, intermediate at 1, root at 2.
        // Index 3 is past the end and yields null.
        ASSERT_EQ(SecTrustGetCertificateCount(trust), 3u);
        EXPECT_EQ(SecCertificateCopyData(SecTrustGetCertificateAtIndex(trust, 2)), SecCertificateCopyData(pki.root));
        EXPECT_FALSE(SecTrustGetCertificateAtIndex(trust, 3));
    }
    EXPECT_FALSE(SecTrustEvaluateWithError(trustFor("example.org"), &error));
    EXPECT_EQ(error, errSecHostNameMismatch);
    EXPECT_FALSE(SecTrustEvaluateWithError(trustFor("127.0.0.2"), &error));
    EXPECT_EQ(error, errSecHostNameMismatch);
    // Names count only as subject alternative names: a common name equal to the host is not
    // enough, while the same chain without a host to check is fine.
    for (const char* host : {"localhost", ""}) {
        SecTrustRef byCommonName;
        ASSERT_EQ(SecTrustCreateWithCertificates({pki.commonNameOnly, pki.intermediate}, host, &byCommonName), 0);
        // *host == 0 holds only for the empty host, so evaluation passes without a host and fails
        // with errSecHostNameMismatch for localhost.
        EXPECT_EQ(SecTrustEvaluateWithError(byCommonName, &error), *host == 0) << host;
        EXPECT_EQ(error, *host == 0 ? 0 : errSecHostNameMismatch) << host;
    }

    // Time is the injectable clock's.
    env.clock().advance(31 * 86400.0);
    EXPECT_FALSE(SecTrustEvaluateWithError(trustFor("localhost"), &error));
    EXPECT_EQ(error, errSecCertificateExpired);
    // Minus 62 days lands 31 days before issue; a time before the start is reported as
    // errSecCertificateExpired too.
    env.clock().advance(-62 * 86400.0);
    EXPECT_FALSE(SecTrustEvaluateWithError(trustFor("localhost"), &error));
    EXPECT_EQ(error, errSecCertificateExpired);
    // Back to the starting time so the steps below see valid certificates.
    env.clock().advance(31 * 86400.0);

    // Without the intermediate the chain cannot be built.
    SecTrustRef partial;
    // Creation accepts a chain that cannot be completed; the failure shows only at evaluation.
    ASSERT_EQ(SecTrustCreateWithCertificates({pki.leaf}, "localhost", &partial), 0);
    EXPECT_FALSE(SecTrustEvaluateWithError(partial, &error));
    EXPECT_EQ(error, errSecNotTrusted);
    SecTrustResultType verdict;
    // SecTrustEvaluate returns 0 even for a failed chain and reports the outcome through the
    // verdict: RecoverableTrustFailure here, Unspecified for a chain that passes.
    EXPECT_EQ(SecTrustEvaluate(partial, &verdict), 0);
    EXPECT_EQ(verdict, SecTrustResultType::RecoverableTrustFailure);
    EXPECT_EQ(SecTrustEvaluate(trustFor("localhost"), &verdict), 0);
    EXPECT_EQ(verdict, SecTrustResultType::Unspecified);

    SecTrustRef none;
    // An empty certificate list is refused at creation with errSecParam.
    EXPECT_EQ(SecTrustCreateWithCertificates({}, "", &none), errSecParam);
    // Clearing removes the added root, so the next evaluation fails again.
    TrustAnchors::clear();
    EXPECT_FALSE(SecTrustEvaluateWithError(trustFor("localhost"), &error));
}

TEST_F(TrustTest, ConfiguredAnchorsComeFromSettingsAndAddedOnesResetPerTest) {
    OSStatus error = 0;
    // Anchors can be configured as a list of PEM file paths under security.trust_anchors;
    // TrustAnchors::all reflects a change of the setting at once.
    Settings::shared().set("security.trust_anchors", Value(platform::foundation::Array{Value(pki.rootPem)}));
    EXPECT_EQ(TrustAnchors::all().size(), 1u);
    EXPECT_TRUE(SecTrustEvaluateWithError(trustFor("localhost"), &error));
    // A single path given as a plain string is accepted, and a file that does not exist gives no
    // anchors rather than an error.
    Settings::shared().set("security.trust_anchors", Value(pki.dir.path() + "/missing.pem"));
    EXPECT_TRUE(TrustAnchors::all().empty());
    // A per-evaluation anchor also serves.
    SecTrustRef trust = trustFor("localhost");
    // An anchor on the trust object serves this evaluation only and leaves the process-wide set
    // alone.
    trust->anchors.push_back(pki.root);
    EXPECT_TRUE(SecTrustEvaluateWithError(trust, &error));
    // After evaluation, index 1 holds the intermediate.
    EXPECT_EQ(SecCertificateCopySubjectSummary(SecTrustGetCertificateAtIndex(trust, 1)), "Test-Intermediate");
    // SecTrustCopyKey gives the leaf's key, an EC key since the leaf was made with P-256.
    SecKeyRef leafKey = SecTrustCopyKey(trust);
    ASSERT_TRUE(leafKey);
    EXPECT_EQ(leafKey->keyType(), kSecAttrKeyTypeEC);

    TrustAnchors::add(pki.root);
    // The setting still names the missing file, so after restart nothing at all is left.
    env.restart();
    EXPECT_TRUE(TrustAnchors::all().empty()) << "added anchors belong to one process";
}

using RandomTest = FreshTest;

TEST_F(RandomTest, RandomBytes) {
    std::set<Bytes> seen;
    // Eight draws of 16 bytes must all differ; a chance repeat at 128 bits is negligible.
    for (int i = 0; i < 8; ++i) {
        Bytes b(16);
        ASSERT_EQ(SecRandomCopyBytes(b.size(), b.data()), 0);
        seen.insert(b);
    }
    EXPECT_EQ(seen.size(), 8u);
    // Zero bytes with a null buffer succeeds; a nonzero count with a null buffer is errSecParam.
    EXPECT_EQ(SecRandomCopyBytes(0, nullptr), 0);
    EXPECT_EQ(SecRandomCopyBytes(4, nullptr), errSecParam);
}
