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
// kSecAttrAccessControl; members given at the top level apply to both keys unless a per-key
// dictionary names them). A permanent key is stored in the keychain with its attributes (key
// class, key type, size, label, tag, token, access control and its protection class).
// Statuses: 0; errSecParam for unusable parameters (unknown type, EC size other than
// 256/384/521, RSA size outside 1024-4096 or not a multiple of 8, an unknown token, secure
// element with anything but EC 256, an access control that is not a SecAccessControl);
// errSecUnimplemented when the device profile has no secure element; errSecNotAvailable when
// the access control's protection class needs a passcode and the device has none;
// errSecDuplicateItem when the permanent item already exists. On failure both outputs are
// null.
OSStatus SecKeyGeneratePair(const platform::foundation::Value& parameters, SecKeyRef* publicKey, SecKeyRef* privateKey);

// The public key of a private key (or the key itself when it is public).
SecKeyRef SecKeyCopyPublicKey(const SecKeyRef& key);

// The external representation: EC public keys as the uncompressed point (0x04 || X || Y); RSA
// public keys as the PKCS#1 RSAPublicKey DER. Private keys of the keychain export as
// 0x04 || X || Y || D (EC, D as wide as the field) or the PKCS#1 RSAPrivateKey DER (RSA);
// secure-element private keys never export (absent). Absent on failure.
std::optional<platform::foundation::Bytes> SecKeyCopyExternalRepresentation(const SecKeyRef& key);

// Makes a key reference from bytes (known keys, public keys received from elsewhere). Accepted:
//   EC public:   the uncompressed point (65, 97 or 133 bytes), or SubjectPublicKeyInfo DER;
//   EC private:  0x04 || X || Y || D (97, 145 or 199 bytes), or PKCS#8 (or SEC1) DER;
//   RSA public:  PKCS#1 RSAPublicKey DER, or SubjectPublicKeyInfo DER;
//   RSA private: PKCS#1 RSAPrivateKey DER, or PKCS#8 DER.
// Points must lie on their curve and private scalars must match their point. Absent for
// anything else, for trailing bytes, or when the bytes hold a key of the other type.
SecKeyRef SecKeyCreateWithData(const platform::foundation::Bytes& data, const std::string& keyType, SecKey::Class keyClass);

// Raw signature. RSA: kSecPaddingPKCS1 signs the given bytes in a PKCS#1 v1.5 type-1 block
// with no DigestInfo; kSecPaddingPKCS1SHA1/256/384/512 wrap the bytes (which must be a digest of
// that length) in the DigestInfo of that algorithm first. EC: ECDSA over the given digest with a
// DER signature (the padding is not read). On entry *signatureLength is the buffer's size; on
// success it becomes the signature's length. errSecParam for a buffer that is too small, an
// empty digest, or a digest whose length does not fit the padding (PKCS#1: at most the
// modulus' length less 11 bytes), an unknown padding, or a public key. A private key with an
// access control that asks for the user asks the local authenticator (with the operation
// prompt given when the key was looked up) before each signature when the authentication point
// is Signing (platform::localauth::Authenticator::AuthenticationPoint); -128, -25293 or -25291
// is then returned when it does not succeed.
OSStatus SecKeyRawSign(const SecKeyRef& key, SecPadding padding, const std::uint8_t* digest, std::size_t digestLength,
                       std::uint8_t* signature, std::size_t* signatureLength);

// Raw verification with the same padding rules (kSecPaddingNone: the data is zero-extended on
// the left to the modulus' length): errSecSuccess when the signature matches, errSecParam for
// unusable arguments, errSecVerifyFailed when it does not match.
OSStatus SecKeyRawVerify(const SecKeyRef& key, SecPadding padding, const std::uint8_t* digest, std::size_t digestLength,
                         const std::uint8_t* signature, std::size_t signatureLength);

// The platform's description text of any object (keys describe themselves without material).
std::string CFCopyDescription(const platform::foundation::Value& object);

}  // namespace platform::security
