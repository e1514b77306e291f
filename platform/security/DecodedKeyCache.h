#pragma once

// Keys decoded from the keychain, kept by item (internal header), so that a lookup does not parse
// the stored key again: OpenSSL takes far longer to decode a private key than to sign with it.
// An entry is used only when the item's stored bytes still have the digest (SHA-256) they had
// when it was decoded; row ids are never reused within one store, and the digest also keeps the
// stores of other data directories apart. kCapacity keys at most, the oldest dropped first.
// One cache per process, safe to use from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/foundation/OpenSSLHandles.h"
#include "platform/foundation/Value.h"

namespace platform::security {

class DecodedKeyCache {
public:
    static constexpr std::size_t kCapacity = 64;

    static DecodedKeyCache& shared();

    // The key decoded earlier from these stored bytes of the item, or null.
    ossl::PKey find(std::int64_t id, const platform::foundation::Bytes& stored);
    void insert(std::int64_t id, const platform::foundation::Bytes& stored, EVP_PKEY* key);
    // Forgets every key (as under memory pressure).
    void clear();

private:
    using Digest = std::array<unsigned char, 32>;
    struct Entry {
        std::int64_t id;
        Digest digest;
        ossl::PKey key;
    };
    static Digest digestOf(const platform::foundation::Bytes& stored);
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace platform::security
