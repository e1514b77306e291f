#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"
#include "platform/security/SecurityTypes.h"

struct x509_st;  // OpenSSL's X509

namespace platform::security {

// A certificate made from DER (X.509).
class SecCertificate : public platform::foundation::Object {
public:
    explicit SecCertificate(x509_st* owned);
    ~SecCertificate() override;
    std::string className() const override { return "SecCertificateRef"; }
    std::string description() const override;  // "<cert(...)> s: <subject CN>"
    x509_st* x509() const { return cert_; }

private:
    x509_st* cert_;
};
using SecCertificateRef = std::shared_ptr<SecCertificate>;

// Absent when the bytes are not the DER of a certificate.
SecCertificateRef SecCertificateCreateWithData(const platform::foundation::Bytes& der);
platform::foundation::Bytes SecCertificateCopyData(const SecCertificateRef& certificate);
SecKeyRef SecCertificateCopyKey(const SecCertificateRef& certificate);
std::string SecCertificateCopySubjectSummary(const SecCertificateRef& certificate);

// A trust object: a certificate chain (leaf first) to evaluate against the anchors of the
// configuration (Settings "security.trust_anchors": PEM file paths) and those added by tests.
class SecTrust : public platform::foundation::Object {
public:
    std::string className() const override { return "SecTrustRef"; }
    std::vector<SecCertificateRef> certificates;
    std::vector<SecCertificateRef> anchors;  // extra anchors for this evaluation
    std::string policyHost;                  // host-name (or IP address) check when not empty
    // The chain the last evaluation built (leaf first, the anchor last); empty before.
    std::vector<SecCertificateRef> evaluatedChain;
};
using SecTrustRef = std::shared_ptr<SecTrust>;

OSStatus SecTrustCreateWithCertificates(const std::vector<SecCertificateRef>& certificates, const std::string& policyHost,
                                        SecTrustRef* trust);
// True when the chain reaches an anchor and every certificate is valid now (injectable clock);
// *error (optional) receives a status describing the failure: errSecCertificateExpired,
// errSecHostNameMismatch, errSecNotTrusted, or errSecParam for a trust without certificates.
bool SecTrustEvaluateWithError(const SecTrustRef& trust, OSStatus* error);
// The leaf's public key (given whether or not the evaluation succeeded).
SecKeyRef SecTrustCopyKey(const SecTrustRef& trust);

// The outcome of SecTrustEvaluate.
enum class SecTrustResultType : int {
    Invalid = 0,
    Proceed = 1,
    Deny = 3,
    Unspecified = 4,
    RecoverableTrustFailure = 5,
    FatalTrustFailure = 6,
    OtherError = 7,
};
// Evaluates and reports the verdict in *result: Unspecified when the chain is trusted,
// RecoverableTrustFailure when not. The status is 0 whenever an evaluation took place
// (errSecParam for a trust without certificates).
OSStatus SecTrustEvaluate(const SecTrustRef& trust, SecTrustResultType* result);
// The certificates of the chain: the evaluated chain after an evaluation (leaf, intermediates,
// anchor), else the certificates the trust was made with.
std::size_t SecTrustGetCertificateCount(const SecTrustRef& trust);
SecCertificateRef SecTrustGetCertificateAtIndex(const SecTrustRef& trust, std::size_t index);

// The process-wide anchors (tests add their own root).
class TrustAnchors {
public:
    static void add(const SecCertificateRef& anchor);
    static void clear();
    static std::vector<SecCertificateRef> all();  // configured plus added
    // Reads the certificates of a PEM file (one or more); empty when unreadable.
    static std::vector<SecCertificateRef> readPEM(const std::string& path);
};

// Fills the buffer with cryptographically secure random bytes (OpenSSL's generator).
OSStatus SecRandomCopyBytes(std::size_t count, std::uint8_t* bytes);

}  // namespace platform::security
