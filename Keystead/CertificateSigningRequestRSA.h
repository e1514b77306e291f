#pragma once

#include "Keystead/CertificateSigningRequest.h"

namespace keystead {

// The RSA twin of CertificateSigningRequest: the same request, with an rsaEncryption
// SubjectPublicKeyInfo and signed with sha256WithRSAEncryption (RSASSA-PKCS1-v1_5 over the
// SHA-256 DigestInfo).
class CertificateSigningRequestRSA : public CertificateSigningRequest {
public:
    CertificateSigningRequestRSA(Text commonName, Text serialNumber, Text emailAddress);

    // AlgorithmIdentifier of sha256WithRSAEncryption with NULL parameters.
    static const Bytes& SEQUENCE_OBJECT_sha256WithRSAEncryption();

protected:
    std::string signingKeyType() const override;        // "RSA"
    const std::string& publicKeyType() const override;  // the platform's RSA key-type text
    const Bytes& signatureAlgorithm() const override;   // sha256WithRSAEncryption
};

}  // namespace keystead
