#pragma once

// Decoding of stored keys whose type is known (internal header). OpenSSL's generic decoding
// (d2i_AutoPrivateKey, d2i_PUBKEY) sets up its whole decoder chain for every key, which costs
// far more than a signature with the key; a decoder for one structure and one key type is set
// up once here and reused for every key of that kind.

#include <string>

#include "platform/foundation/Value.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace platform::security {

class KeyDecoder {
public:
    // A private key from PKCS#8 DER (PrivateKeyInfo), a public key from SubjectPublicKeyInfo
    // DER. `keyType` is kSecAttrKeyTypeEC or kSecAttrKeyTypeRSA; any other value, or bytes the
    // typed decoder refuses, take the generic road. Null unless the whole input is one key.
    static ossl::PKey privateKeyInfo(const platform::foundation::Bytes& der, const std::string& keyType);
    static ossl::PKey publicKeyInfo(const platform::foundation::Bytes& der, const std::string& keyType);
};

}  // namespace platform::security
