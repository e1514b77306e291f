/*
 * Derives the store's keys from two secrets by HMAC with fixed labels, wipes them when the keyring
 * is destroyed, and makes keyed digests under the index key's MAC context, which is prepared once.
 * digest serves searchable values and keeps recent results in a cache; identityOf folds an item's
 * class and identity columns into one digest, so that equal identities give equal digests.
 */
#include "platform/security/KeychainKeyring.h"

#include <utility>
#include <variant>

namespace platform::security {

using Sealing = KeychainSealing;

// Each key gets its own label, so the three keys differ even when both secrets are the same; any
// empty result or a failed MAC setup yields null rather than a partial keyring.
std::unique_ptr<KeychainKeyring> KeychainKeyring::derive(const Bytes& master, const Bytes& element) {
    auto keys = std::make_unique<KeychainKeyring>();
    keys->indexKey_ = Sealing::hmac(master, "keychain attribute index");
    keys->sealKey_ = Sealing::hmac(master, "keychain item sealing");
    keys->elementKey_ = Sealing::hmac(element, "secure element key sealing");
    if (keys->indexKey_.empty() || keys->sealKey_.empty() || keys->elementKey_.empty()) return nullptr;
    keys->indexMac_ = Sealing::keyedHmac(keys->indexKey_);
    if (!keys->indexMac_) return nullptr;
    return keys;
}

KeychainKeyring::~KeychainKeyring() {
    Sealing::wipe(indexKey_);
    Sealing::wipe(sealKey_);
    Sealing::wipe(elementKey_);
}

KeychainKeyring::Bytes KeychainKeyring::digest(const std::string& attribute, const std::string& canonicalValue) const {
    // The NUL separator keeps the attribute and the value apart in the cache key and the MAC
    // input.
    std::string text = attribute + '\0' + canonicalValue;
    if (auto it = digests_.find(text); it != digests_.end()) return it->second;
    Bytes made = Sealing::hmacWith(indexMac_.get(), text);
    // An empty digest means failure and is not cached, so the next call tries again.
    if (made.empty()) return made;
    // The whole cache is dropped at 256 entries, so it never holds more than kKeptDigests.
    if (digests_.size() >= kKeptDigests) digests_.clear();
    digests_.emplace(std::move(text), made);
    return made;
}

KeychainKeyring::Bytes KeychainKeyring::identityOf(const std::string& itemClass, const std::vector<Param>& values) const {
    std::string text = "identity";
    text += '\0';
    text += itemClass;
    for (const char* column : KeychainQuery::identityColumns(itemClass)) {
        text += '\0';
        text += column;
        const Param p = KeychainQuery::paramOfColumn(values, column);
        // A present column is written as a 1 marker, a 4-byte big-endian length and the bytes; an
        // absent one is written as a 2 marker. For example, a 3-byte digest adds 1, 0, 0, 0, 3 and
        // then its bytes, so neighbouring columns can never run together.
        if (const auto* b = std::get_if<Bytes>(&p)) {
            text += '\1';
            for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((b->size() >> shift) & 0xff);
            text.append(b->begin(), b->end());
        } else {
            text += '\2';
        }
    }
    return Sealing::hmacWith(indexMac_.get(), text);
}

}  // namespace platform::security
