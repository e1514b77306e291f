#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecKey.h"

namespace keystead {

class KeyPairAttributes;
class SubjectDN;

// The library's front end for certificates: builds the device's PKCS#10 request (Base64 on
// one line) with the EC or RSA builder chosen by the kept key-pair attributes, and keeps
// certificates in the keychain under an alias.
class CertificateManager {
public:
    using Bytes = platform::foundation::Bytes;

    CertificateManager() = default;  // no attributes, signedResult 0
    virtual ~CertificateManager() = default;

    // The shared manager, created on the first call.
    static std::shared_ptr<CertificateManager> getInstance();

    std::shared_ptr<KeyPairAttributes> keyPairAttributes() const;
    void setKeyPairAttributes(std::shared_ptr<KeyPairAttributes> attributes);
    // A value for callers to keep; no operation of the manager reads or changes it.
    std::int32_t signedResult() const;
    void setSignedResult(std::int32_t value);

    // Keeps the attributes (replacing those kept before); their keyType picks the builder.
    virtual void setKeyPairAttributesWithAKeyAtt(std::shared_ptr<KeyPairAttributes> keyAtt);

    // The request for the subject and key pair as Base64 on one line; the empty text when no
    // attributes are kept, the key type is neither "EC" nor "RSA" (exact), the public key
    // cannot be formatted or the signature fails.
    virtual std::string generateCertificateSigningRequestWithSubjectDN(const std::shared_ptr<SubjectDN>& subjectDN,
                                                                       const Bytes& publicKeyData,
                                                                       const platform::security::SecKeyRef& privateKey);

    // Makes a certificate from DER bytes and stores it under the alias "email_cert".
    virtual void generateCertificateFromCertificateBytesWithCertificateData(const Bytes& certificateData);
    // Stores the certificate under the alias; a certificate already stored under the same
    // alias is replaced.
    virtual void storeCertificateWithCertificate(const platform::security::SecCertificateRef& certificate, const std::string& certAlias);
    // The certificate stored under the alias, or null (after the line "could not get certificate").
    virtual platform::security::SecCertificateRef getCertificateWithCertAlias(const std::string& certAlias);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<KeyPairAttributes> keyPairAttributes_;
    std::int32_t signedResult_ = 0;
};

}  // namespace keystead
