#pragma once

// What the keychain store keeps at rest (internal header): the installation's secrets in their
// 0600 files, keyed digests, AES-256-GCM sealing, and the binary form of attribute dictionaries
// that is sealed before it is stored.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <openssl/evp.h>

#include "platform/foundation/OpenSSLHandles.h"
#include "platform/foundation/Value.h"

namespace platform::security {

class KeychainSealing {
public:
    using Bytes = platform::foundation::Bytes;
    using Dictionary = platform::foundation::Dictionary;
    using MacCtx = platform::ossl::MacCtx;

    // A file that only its owner may read and write, created empty when missing; false with
    // the cause when it cannot be made.
    static bool ensurePrivateFile(const std::string& path, std::string* failure);

    // A 32-byte secret of this installation, kept in its own 0600 file.
    static constexpr std::size_t kSecretSize = 32;
    // The secret in the file. Absent with `failure` empty when there is no such file; absent
    // with the cause in `failure` when the file cannot be read or is not a secret (another
    // size). A damaged secret is never replaced: the caller refuses the store.
    static std::optional<Bytes> loadSecret(const std::string& path, std::string* failure);
    // Makes a new secret and writes it atomically, never over an existing file: a temporary file
    // in the same directory is written and flushed, renamed to the path only if nothing is
    // there, and the directory is flushed; a crash leaves either no file or the whole secret.
    // Absent with the cause when it could not be made.
    static std::optional<Bytes> createSecret(const std::string& path, std::string* failure);

    // An HMAC-SHA-256 context keyed once; each use works on a copy of it (null on failure).
    static MacCtx keyedHmac(const Bytes& key);
    static Bytes hmacWith(const EVP_MAC_CTX* keyed, const std::string& data);
    static Bytes hmac(const Bytes& key, const std::string& data);

    // version || nonce(12) || ciphertext || tag(16), the additional data bound in.
    static std::optional<Bytes> seal(const Bytes& key, const Bytes& plain, const std::string& aad);
    // Absent for anything that was not sealed under the key with the same additional data.
    static std::optional<Bytes> unseal(const Bytes& key, const Bytes& sealed, const std::string& aad);
    // Overwrites and empties.
    static void wipe(Bytes& bytes);

    // The attribute dictionary in a small typed binary form (texts, data, booleans, numbers,
    // access-control objects; other values are left out), and back (absent when damaged).
    static Bytes encodeAttributes(const Dictionary& attributes);
    static std::optional<Dictionary> decodeAttributes(const Bytes& encoded);
};

}  // namespace platform::security
