#pragma once

// The keys of one open keychain store (internal header), derived from the installation's
// secrets: the index key, under which searchable values and item identities are stored as keyed
// digests; the sealing key of item values and attribute dictionaries; and the key of the secure
// element's private keys. Wiped when the store closes.
//
// The digests of the values looked up lately are kept (the same few names, a service, its
// accounts, a key's tag, are looked for again and again): kKeptDigests of them, all dropped when
// that many are kept. Used only under KeychainStore's lock.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/security/KeychainQuery.h"
#include "platform/security/KeychainSealing.h"

namespace platform::security {

class KeychainKeyring : public KeychainQuery::AttributeIndex {
public:
    using Bytes = platform::foundation::Bytes;
    using Param = KeychainQuery::Param;

    static constexpr std::size_t kKeptDigests = 256;

    // The keys derived from the installation's secret (keychain.key) and the secure element's
    // (secure-element.key); null when they cannot be derived.
    static std::unique_ptr<KeychainKeyring> derive(const Bytes& master, const Bytes& element);

    KeychainKeyring() = default;
    KeychainKeyring(const KeychainKeyring&) = delete;
    KeychainKeyring& operator=(const KeychainKeyring&) = delete;
    ~KeychainKeyring() override;

    // The keyed digest of a searchable value.
    Bytes digest(const std::string& attribute, const std::string& canonicalValue) const override;
    // The keyed digest of an item's whole identity (its class and the digests of its identity
    // columns, absent ones marked as such; `values` in KeychainQuery::columnValues' order):
    // equal for two items exactly when the store counts them as the same item, so that the
    // identity check of an add is one indexed lookup.
    Bytes identityOf(const std::string& itemClass, const std::vector<Param>& values) const;

    // The key that seals values and attribute dictionaries.
    const Bytes& sealKey() const { return sealKey_; }
    // The key that seals an item's value of this protection (KeychainQuery::Protection).
    const Bytes& valueKey(int protection) const {
        return protection == KeychainQuery::kSecureElementKey ? elementKey_ : sealKey_;
    }

private:
    Bytes indexKey_;                    // keyed digests of attribute values
    KeychainSealing::MacCtx indexMac_;  // indexKey_, keyed once
    Bytes sealKey_;                     // values and attribute dictionaries
    Bytes elementKey_;                  // private keys of the secure element
    mutable std::unordered_map<std::string, Bytes> digests_;
};

}  // namespace platform::security
