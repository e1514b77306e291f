/*
 * Serves one shared manager that keeps key-pair attributes and a caller value behind its own
 * mutex. It turns a subject and key pair into a Base64 certificate request, and it keeps
 * certificates in the keychain, labelled by alias. The request path reads the kept attributes once
 * and picks the EC or RSA builder from their key type, so attributes must be set before a request
 * is asked for. Certificates are stored by updating the item with the same label, adding one only
 * when none exists, and they are read back by that label.
 */
#include "Keystead/CertificateManager.h"

#include <iostream>

#include "Keystead/CertificateSigningRequest.h"
#include "Keystead/CertificateSigningRequestRSA.h"
#include "Keystead/KeyPairAttributes.h"
#include "Keystead/SubjectDN.h"
#include "platform/foundation/Base64.h"
#include "platform/security/SecItem.h"
#include "platform/security/SecurityTypes.h"

namespace keystead {

namespace sec = platform::security;
using platform::foundation::Value;

namespace {

// Function-local statics are built on first use, so getInstance works even when it is called
// during another translation unit's static initialisation.
std::mutex& certificateManagerMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<CertificateManager>& sharedSlot() {
    static std::shared_ptr<CertificateManager> slot;
    return slot;
}

const std::string kEmailCertAlias = "email_cert";

}  // namespace

// The lock makes check-and-create one step, so concurrent first callers all get the same manager;
// the slot keeps it alive for the rest of the program.
std::shared_ptr<CertificateManager> CertificateManager::getInstance() {
    std::lock_guard<std::mutex> lock(certificateManagerMutex());
    if (!sharedSlot()) sharedSlot() = std::make_shared<CertificateManager>();
    return sharedSlot();
}

// Returns a copy of the pointer taken under the lock, so the caller keeps the attributes alive
// even if they are replaced meanwhile.
std::shared_ptr<KeyPairAttributes> CertificateManager::keyPairAttributes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyPairAttributes_;
}

void CertificateManager::setKeyPairAttributes(std::shared_ptr<KeyPairAttributes> attributes) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyPairAttributes_ = std::move(attributes);
}

std::int32_t CertificateManager::signedResult() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signedResult_;
}

void CertificateManager::setSignedResult(std::int32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    signedResult_ = value;
}

void CertificateManager::setKeyPairAttributesWithAKeyAtt(std::shared_ptr<KeyPairAttributes> keyAtt) {
    setKeyPairAttributes(std::move(keyAtt));
}

std::string CertificateManager::generateCertificateSigningRequestWithSubjectDN(const std::shared_ptr<SubjectDN>& subjectDN,
                                                                               const Bytes& publicKeyData,
                                                                               const sec::SecKeyRef& privateKey) {
    // One snapshot of the attributes serves the whole build; missing attributes or a missing key
    // type end it with the empty text.
    const auto attributes = keyPairAttributes();
    const auto keyType = attributes ? attributes->keyType() : std::nullopt;
    if (!keyType) return "";

    // With a null subjectDN all three values stay absent, and the request carries a subject Name
    // with no attributes.
    SubjectDN::Text commonName, serialNumber, emailAddress;
    if (subjectDN) {
        commonName = subjectDN->commonName();
        serialNumber = subjectDN->serialNumber();
        emailAddress = subjectDN->emaiAddress();
    }

    Bytes request;
    // The comparison is on the exact text, so a key type such as "ec" matches neither branch and
    // returns the empty text.
    if (*keyType == KeyPairAttributes::EC()) {
        CertificateSigningRequest builder(commonName, serialNumber, emailAddress);
        request = builder.generateCSR(publicKeyData, privateKey);
    } else if (*keyType == KeyPairAttributes::RSA()) {
        CertificateSigningRequestRSA builder(commonName, serialNumber, emailAddress);
        request = builder.generateCSR(publicKeyData, privateKey);
    } else {
        return "";
    }
    return platform::foundation::Base64::encode(request);
}

void CertificateManager::generateCertificateFromCertificateBytesWithCertificateData(const Bytes& certificateData) {
    // When the bytes do not make a certificate, nothing reaches the keychain.
    sec::SecCertificateRef certificate = sec::SecCertificateCreateWithData(certificateData);
    if (!certificate) {
        std::cout << "failed to store certificate in key chain\n";
        return;
    }
    // Every certificate from this path shares one alias, so each call replaces the one stored
    // before.
    storeCertificateWithCertificate(certificate, kEmailCertAlias);
}

void CertificateManager::storeCertificateWithCertificate(const sec::SecCertificateRef& certificate, const std::string& certAlias) {
    if (!certificate) {
        std::cout << "failed to store certificate in key chain\n";
        return;
    }
    // One certificate per alias: a certificate already stored under it is replaced in place
    // (so a failure leaves the old one as it was); otherwise the certificate is added.
    Value existing;
    existing.set(sec::kSecClass, sec::kSecClassCertificate);
    existing.set(sec::kSecAttrLabel, certAlias);
    Value replacement;
    replacement.set(sec::kSecValueData, sec::SecCertificateCopyData(certificate));
    // Only errSecItemNotFound leads to an add; any other update error is reported as a failure
    // without trying to add.
    sec::OSStatus status = sec::SecItemUpdate(existing, replacement);
    if (status == sec::errSecItemNotFound) {
        Value item;
        item.set(sec::kSecClass, sec::kSecClassCertificate);
        item.set(sec::kSecValueRef, Value(certificate));
        item.set(sec::kSecAttrLabel, certAlias);
        status = sec::SecItemAdd(item, nullptr);
    }
    // The outcome goes only to standard output; callers get no status back.
    if (status == sec::errSecSuccess) std::cout << "certificate is stored in key chain\n";
    else std::cout << "failed to store certificate in key chain\n";
}

sec::SecCertificateRef CertificateManager::getCertificateWithCertAlias(const std::string& certAlias) {
    Value query;
    query.set(sec::kSecClass, sec::kSecClassCertificate);
    query.set(sec::kSecAttrLabel, certAlias);
    query.set(sec::kSecReturnRef, true);
    Value result;
    const sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
    // Any status other than success, or a result that is not a certificate object, yields null.
    sec::SecCertificateRef certificate = status == sec::errSecSuccess ? result.objectAs<sec::SecCertificate>() : nullptr;
    if (!certificate) {
        std::cout << "could not get certificate\n";
        return nullptr;
    }
    return certificate;
}

}  // namespace keystead
