/*
 * Accessors over the four optional fields of a signing request; both setter families write the
 * same members, so a value set through one is read back through the other.
 */
#include "Keystead/SigningRequest.h"

namespace keystead {

platform::security::SecKeyRef SigningRequest::privateKey() const { return privateKey_; }
void SigningRequest::setPrivateKey(platform::security::SecKeyRef key) { privateKey_ = std::move(key); }
std::optional<SigningRequest::Digest> SigningRequest::digest() const { return digest_; }
void SigningRequest::setDigest(std::optional<Digest> digest) { digest_ = std::move(digest); }
std::optional<std::string> SigningRequest::keyType() const { return keyType_; }
void SigningRequest::setKeyType(std::optional<std::string> keyType) { keyType_ = std::move(keyType); }
std::optional<std::string> SigningRequest::digestAlgorithm() const { return digestAlgorithm_; }
void SigningRequest::setDigestAlgorithm(std::optional<std::string> name) { digestAlgorithm_ = std::move(name); }
platform::security::SecKeyRef SigningRequest::getPrivateKey() const { return privateKey_; }
// Absent fields read as an empty digest or empty text; SigningManager then refuses an empty digest
// with errSecParam and treats an empty key type as non-RSA.
SigningRequest::Digest SigningRequest::getDigest() const { return digest_.value_or(Digest{}); }
void SigningRequest::setPrivateKeyWithAPrivateKey(platform::security::SecKeyRef key) { privateKey_ = std::move(key); }
void SigningRequest::setDigestWithADigest(Digest digest) { digest_ = std::move(digest); }
std::string SigningRequest::getKeyType() const { return keyType_.value_or(std::string{}); }
// Takes an optional, so passing an absent value clears the key type again.
void SigningRequest::setKeyTypeWithAKeyType(std::optional<std::string> keyType) { keyType_ = std::move(keyType); }
void SigningRequest::setDigestAlgorithmWithADigestAlgoritm(std::optional<std::string> name) { digestAlgorithm_ = std::move(name); }
std::string SigningRequest::getDigestAlgorithm() const { return digestAlgorithm_.value_or(std::string{}); }

}  // namespace keystead
