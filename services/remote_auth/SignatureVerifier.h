#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace services::remote_auth {

// Checks a device's signature over a digest the way the device's key library makes it:
// - RSA with "SHA256", "SHA384" or "SHA512": RSASSA-PKCS1-v1_5, the digest wrapped in its
//   DigestInfo;
// - RSA with any other name ("SHA1" included): the bare digest in a PKCS#1 v1.5 type-1 block,
//   without DigestInfo;
// - EC: ECDSA over the digest, the signature DER-encoded (r, s).
class SignatureVerifier {
public:
    // The digest of the data by "SHA1", "SHA256", "SHA384" or "SHA512"; absent for another name.
    static std::optional<platform::foundation::Bytes> digest(const std::string& algorithm, const std::string& data);
    // `publicKey` is a DER SubjectPublicKeyInfo.
    static bool verify(const platform::foundation::Bytes& publicKey, const std::string& algorithm,
                       const platform::foundation::Bytes& digest, const platform::foundation::Bytes& signature);
};

}  // namespace services::remote_auth
