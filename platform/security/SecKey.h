#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecurityTypes.h"

struct evp_pkey_st;  // OpenSSL's EVP_PKEY

namespace platform::security {

// A key reference: a public or private EC (P-256, P-384, P-521) or RSA key held as an OpenSSL
// EVP_PKEY. A private key of the secure element can sign but never be exported. A key that
// came from the keychain remembers its access control and asks the local authenticator before
// each use when that access control demands it.
class SecKey : public platform::foundation::Object {
public:
    enum class Class { Public, Private };

    ~SecKey() override;
    std::string className() const override { return "SecKeyRef"; }
    // A diagnostic text naming the algorithm, size, class and token; never key material.
    std::string description() const override;

    Class keyClass() const;
    bool isPrivate() const { return keyClass() == Class::Private; }
    // kSecAttrKeyTypeEC or kSecAttrKeyTypeRSA.
    const std::string& keyType() const;
    int sizeInBits() const;
    bool isSecureElement() const;
    std::shared_ptr<SecAccessControl> accessControl() const;

    // The OpenSSL key (owned by this reference; do not free). For library-internal use.
    evp_pkey_st* evpKey() const;

    struct Impl;
    explicit SecKey(std::unique_ptr<Impl> impl);
    const Impl& impl() const { return *impl_; }
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};
using SecKeyRef = std::shared_ptr<SecKey>;

// Generates a key pair from a parameter dictionary (kSecAttrKeyType, kSecAttrKeySizeInBits as
// a number or a decimal text, optional kSecAttrTokenID, kSecPublicKeyAttrs and
// kSecPrivateKeyAttrs with kSecAttrLabel, kSecAttrApplicationTag, kSecAttrIsPermanent and
// kSecAttrAccessControl). A permanent private key is stored in the keychain with its
// attributes. Statuses: 0; errSecParam for unusable parameters (unknown type, EC size other
// than 256/384/521, RSA size outside 1024-4096 or not a multiple of 8, secure element with
// anything but EC 256); errSecUnimplemented when the device profile has no secure element;
// errSecDuplicateItem when the permanent item already exists.
OSStatus SecKeyGeneratePair(const platform::foundation::Value& parameters, SecKeyRef* publicKey, SecKeyRef* privateKey);

// The public key of a private key (or the key itself when it is public).
SecKeyRef SecKeyCopyPublicKey(const SecKeyRef& key);

// The external representation: EC keys as the uncompressed point (0x04 || X || Y) for public
// keys; RSA public keys as the PKCS#1 RSAPublicKey DER. Private keys of the keychain export as
// the EC private scalar / RSA PKCS#1 RSAPrivateKey DER; secure-element private keys never
// export (absent). Absent on failure.
std::optional<platform::foundation::Bytes> SecKeyCopyExternalRepresentation(const SecKeyRef& key);

// Makes a key reference from an external representation (test hook for known keys, and for
// public keys received from elsewhere). keyClass is Public or Private.
SecKeyRef SecKeyCreateWithData(const platform::foundation::Bytes& data, const std::string& keyType, SecKey::Class keyClass);

// Raw signature. RSA: kSecPaddingPKCS1 signs the given bytes in a PKCS#1 v1.5 type-1 block
// with no DigestInfo; kSecPaddingPKCS1SHA1/256/384/512 wrap the bytes (which must be a digest of
// that length) in the DigestInfo of that algorithm first. EC: ECDSA over the given digest with a
// DER signature (the padding is not read). On entry *signatureLength is the buffer's size; on
// success it becomes the signature's length. errSecParam for a buffer that is too small, an
// empty digest, or a digest whose length does not fit the padding. A protected private key asks
// the local authenticator first when the authentication point is "signing" (see
// LocalAuthentication::AuthenticationPoint); its failure status is returned.
OSStatus SecKeyRawSign(const SecKeyRef& key, SecPadding padding, const std::uint8_t* digest, std::size_t digestLength,
                       std::uint8_t* signature, std::size_t* signatureLength);

// Raw verification with the same padding rules: errSecSuccess when the signature matches,
// errSecParam for unusable arguments, and a failure status (errSecDecode... see implementation)
// when it does not.
OSStatus SecKeyRawVerify(const SecKeyRef& key, SecPadding padding, const std::uint8_t* digest, std::size_t digestLength,
                         const std::uint8_t* signature, std::size_t signatureLength);

// The platform's description text of any object (keys describe themselves without material).
std::string CFCopyDescription(const platform::foundation::Value& object);

}  // namespace platform::security
