/*
 * Reuses the whole request flow of CertificateSigningRequest and changes only the three hooks, so
 * the key is exported and signed as RSA; the constructor just hands the subject to the base.
 */
#include "Keystead/CertificateSigningRequestRSA.h"

#include "Keystead/KeyPairAttributes.h"
#include "platform/security/SecurityTypes.h"

namespace keystead {

CertificateSigningRequestRSA::CertificateSigningRequestRSA(Text commonName, Text serialNumber, Text emailAddress)
    : CertificateSigningRequest(std::move(commonName), std::move(serialNumber), std::move(emailAddress)) {}

const CertificateSigningRequest::Bytes& CertificateSigningRequestRSA::SEQUENCE_OBJECT_sha256WithRSAEncryption() {
    static const Bytes bytes = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00};
    return bytes;
}

// Passed to the SigningRequest as its key type, in place of the base's "EC".
std::string CertificateSigningRequestRSA::signingKeyType() const { return KeyPairAttributes::RSA(); }

const std::string& CertificateSigningRequestRSA::publicKeyType() const { return platform::security::kSecAttrKeyTypeRSA; }

const CertificateSigningRequest::Bytes& CertificateSigningRequestRSA::signatureAlgorithm() const {
    return SEQUENCE_OBJECT_sha256WithRSAEncryption();
}

}  // namespace keystead
