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
    std::string policyHost;                  // host-name check when not empty
};
using SecTrustRef = std::shared_ptr<SecTrust>;

OSStatus SecTrustCreateWithCertificates(const std::vector<SecCertificateRef>& certificates, const std::string& policyHost,
                                        SecTrustRef* trust);
// True when the chain reaches an anchor and every certificate is valid now (injectable clock);
// *error (optional) receives a status describing the failure.
bool SecTrustEvaluateWithError(const SecTrustRef& trust, OSStatus* error);
// The leaf's public key (given whether or not the evaluation succeeded).
SecKeyRef SecTrustCopyKey(const SecTrustRef& trust);

// The process-wide anchors (tests add their own root).
class TrustAnchors {
public:
    static void add(const SecCertificateRef& anchor);
    static void clear();
    static std::vector<SecCertificateRef> all();  // configured plus added
};

// Fills the buffer with cryptographically secure random bytes (OpenSSL's generator).
OSStatus SecRandomCopyBytes(std::size_t count, std::uint8_t* bytes);

}  // namespace platform::security
