/*
 * Assembles a PKCS#10 request in three steps. The public key is wrapped as SubjectPublicKeyInfo
 * through CryptoExportImportManager, and the CertificationRequestInfo is built around it. Its
 * SHA-256 digest is then signed through the shared SigningManager, and info, algorithm and
 * signature are enclosed together. The three virtual hooks (signing key type, platform key type,
 * algorithm element) are the only points where the RSA subclass differs, so the same flow serves
 * both.
 */
#include "Keystead/CertificateSigningRequest.h"

#include <iostream>
#include <memory>

#include "Keystead/CryptoExportImportManager.h"
#include "Keystead/KeyPairAttributes.h"
#include "Keystead/SignedResponse.h"
#include "Keystead/SigningManager.h"
#include "Keystead/SigningRequest.h"
#include "Keystead/Singleton.h"
#include "platform/security/SecurityTypes.h"

namespace keystead {

CertificateSigningRequest::CertificateSigningRequest(Text commonName, Text serialNumber, Text emailAddress)
    : commonName_(std::move(commonName)), serialNumber_(std::move(serialNumber)), emailAddress_(std::move(emailAddress)) {}

// Each table is a whole tag-length-value element, appended as is before the UTF8String value.
const CertificateSigningRequest::Bytes& CertificateSigningRequest::OBJECT_commonName() {
    static const Bytes bytes = {0x06, 0x03, 0x55, 0x04, 0x03};
    return bytes;
}

const CertificateSigningRequest::Bytes& CertificateSigningRequest::OBJECT_serialNumber() {
    static const Bytes bytes = {0x06, 0x03, 0x55, 0x04, 0x05};
    return bytes;
}

const CertificateSigningRequest::Bytes& CertificateSigningRequest::OBJECT_emailAddress() {
    static const Bytes bytes = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};
    return bytes;
}

const CertificateSigningRequest::Bytes& CertificateSigningRequest::SEQUENCE_OBJECT_sha256WithECEncryption() {
    static const Bytes bytes = {0x30, 0x0A, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
    return bytes;
}

std::string CertificateSigningRequest::signingKeyType() const { return KeyPairAttributes::EC(); }

const std::string& CertificateSigningRequest::publicKeyType() const { return platform::security::kSecAttrKeyTypeEC; }

const CertificateSigningRequest::Bytes& CertificateSigningRequest::signatureAlgorithm() const {
    return SEQUENCE_OBJECT_sha256WithECEncryption();
}

CertificateSigningRequest::Bytes CertificateSigningRequest::formattedPublicKey(const Bytes& publickey) {
    // The size of the last generation travels along; the EC curve itself follows the point.
    const std::int64_t keySize = platform::foundation::leadingInteger(Singleton::sharedInstance()->keySize());
    CryptoExportImportManager exporter;
    // publicKeyType() is the platform constant the exporter dispatches on; an absent result
    // becomes empty bytes, which the caller takes as failure.
    return exporter.exportPublicKeyToDER(publickey, publicKeyType(), keySize).value_or(Bytes{});
}

CertificateSigningRequest::Bytes CertificateSigningRequest::buildCertificationRequestInfo(const Bytes& publicKeyData) {
    const Bytes publicKeyInfo = formattedPublicKey(publicKeyData);
    if (publicKeyInfo.empty()) return {};

    Bytes info;
    info.reserve(256);
    info.insert(info.end(), {0x02, 0x01, 0x00});  // version 0

    // Each present value becomes SET { SEQUENCE { type, UTF8String } } in this fixed order; absent
    // values are skipped.
    Bytes subject;
    subject.reserve(256);
    if (commonName_) appendSubjectItem(OBJECT_commonName(), *commonName_, subject);
    if (serialNumber_) appendSubjectItem(OBJECT_serialNumber(), *serialNumber_, subject);
    if (emailAddress_) appendSubjectItem(OBJECT_emailAddress(), *emailAddress_, subject);
    enclose(subject, SEQUENCE_tag);
    info.insert(info.end(), subject.begin(), subject.end());

    info.insert(info.end(), publicKeyInfo.begin(), publicKeyInfo.end());
    info.insert(info.end(), {0xA0, 0x00});  // no attributes
    // enclose measures the buffer when it is called, so the outer SEQUENCE must come after every
    // append.
    enclose(info, SEQUENCE_tag);
    return info;
}

CertificateSigningRequest::Bytes CertificateSigningRequest::generateCSR(const Bytes& publicKeyData,
                                                                       const platform::security::SecKeyRef& privateKey) {
    const Bytes info = buildCertificationRequestInfo(publicKeyData);
    if (info.empty()) {
        std::cout << "public key could not be formatted, no certificate request\n";
        return {};
    }

    auto signingManager = SigningManager::getInstance();
    auto request = std::make_shared<SigningRequest>();
    // The digest covers exactly the info bytes copied into the request below; changing info after
    // this point would break the signature.
    request->setDigestWithADigest(signingManager->getSHA256WithBytesData(info));
    request->setPrivateKeyWithAPrivateKey(privateKey);
    request->setKeyTypeWithAKeyType(signingKeyType());
    request->setDigestAlgorithmWithADigestAlgoritm(std::string("SHA256"));

    auto response = signingManager->signDataWithASigningRequest(request);
    Bytes signature = response ? response->getSigendData() : Bytes{};
    std::cout << "signData returned!!!!....\n";
    std::cout << "signData is not equla to nil\n";
    // A null response, a non-success status or an empty signature all end with an empty request.
    if (!response || response->getStatus() != platform::security::errSecSuccess || signature.empty()) return {};

    Bytes csr;
    // The extra 16 bytes leave room for the BIT STRING and outer SEQUENCE headers.
    csr.reserve(info.size() + signatureAlgorithm().size() + signature.size() + 16);
    csr.insert(csr.end(), info.begin(), info.end());
    csr.insert(csr.end(), signatureAlgorithm().begin(), signatureAlgorithm().end());
    // Prepending before appendBITSTRING makes the BIT STRING length count that leading octet; for
    // example, a 256-byte signature gets length 257.
    prependByte(0x00, signature);  // no unused bits
    appendBITSTRING(signature, csr);
    // The result is SEQUENCE { info, algorithm, BIT STRING }.
    enclose(csr, SEQUENCE_tag);
    return csr;
}

}  // namespace keystead
