#pragma once

// The inside of a key reference (internal header of the security library).

#include <string>

#include "platform/foundation/Value.h"
#include "platform/foundation/OpenSSLHandles.h"
#include "platform/security/SecKey.h"

namespace platform::security {

struct SecKey::Impl {
    ossl::PKey pkey;
    SecKey::Class keyClass = SecKey::Class::Public;
    std::string keyType;  // kSecAttrKeyTypeEC or kSecAttrKeyTypeRSA
    int bits = 0;
    bool secureElement = false;
    std::shared_ptr<SecAccessControl> accessControl;
    // The operation prompt given when the key was looked up; shown when a use asks the user.
    std::string prompt;
};

namespace keys {

// Makes a reference that owns the OpenSSL key; absent for a key of an unsupported kind.
SecKeyRef wrap(ossl::PKey pkey, SecKey::Class keyClass, bool secureElement = false,
               std::shared_ptr<SecAccessControl> accessControl = nullptr);
// The SubjectPublicKeyInfo DER of a key's public half (empty on failure).
platform::foundation::Bytes publicKeyInfo(const SecKey& key);
// PKCS#8 DER of a private key (empty on failure). Internal: used to store keys encrypted.
platform::foundation::Bytes privateKeyInfo(const SecKey& key);
// A private key from PKCS#8 DER; a public key from SubjectPublicKeyInfo DER. With the key type
// (kSecAttrKeyTypeEC or kSecAttrKeyTypeRSA) when it is known: the decoder of that type is far
// quicker than the generic one.
ossl::PKey privateFromPKCS8(const platform::foundation::Bytes& der, const std::string& keyType = {});
ossl::PKey publicFromInfo(const platform::foundation::Bytes& der, const std::string& keyType = {});

// Asks the local authenticator when the access control demands it: 0, -128, -25293 or -25291.
OSStatus authenticateUse(const SecAccessControl& accessControl, const std::string& prompt);

}  // namespace keys
}  // namespace platform::security
