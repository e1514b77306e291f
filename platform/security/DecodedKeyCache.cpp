/*
 * Caches decoded OpenSSL keys by row id and SHA-256 of the stored bytes in a small FIFO vector
 * under one mutex. find hands out a new reference and insert takes its own, so callers keep their
 * keys.
 */
#include "platform/security/DecodedKeyCache.h"

#include <openssl/evp.h>

#include <utility>


namespace platform::security {

using platform::foundation::Bytes;

DecodedKeyCache& DecodedKeyCache::shared() {
    static auto* cache = new DecodedKeyCache();
    return *cache;
}

ossl::PKey DecodedKeyCache::find(std::int64_t id, const Bytes& stored) {
    // Hashed before taking the lock, so other threads are not held up by the digest.
    auto digest = digestOf(stored);
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        if (e.id == id && e.digest == digest && EVP_PKEY_up_ref(e.key.get()) == 1) return ossl::PKey(e.key.get());
    }
    return nullptr;
}

void DecodedKeyCache::insert(std::int64_t id, const Bytes& stored, EVP_PKEY* key) {
    if (!key || EVP_PKEY_up_ref(key) != 1) return;
    Entry e{id, digestOf(stored), ossl::PKey(key)};
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
    entries_.push_back(std::move(e));
}

void DecodedKeyCache::clear() {
    std::vector<Entry> dropped;
    // The lock guard is destroyed before dropped, so the keys are freed after the mutex is
    // released.
    std::lock_guard lock(mutex_);
    entries_.swap(dropped);
}

DecodedKeyCache::Digest DecodedKeyCache::digestOf(const Bytes& stored) {
    Digest d{};
    unsigned int len = 0;
    EVP_Digest(stored.data(), stored.size(), d.data(), &len, EVP_sha256(), nullptr);
    return d;
}

}  // namespace platform::security
