#include "services/remote_auth/ClientTokens.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace services::remote_auth {

using platform::foundation::Base64;
using platform::foundation::Bytes;

// A token's text: "<client id>.<expiry>.<nonce>.<signature>": the client id and the signature in
// Base64url without padding, the expiry in whole microseconds, the nonce 12 random bytes in
// Base64url (two grants of one client at one instant get two tokens). The signature is the
// HMAC-SHA256 of everything before its dot, under the key.

struct ClientTokens::Key {
    platform::ossl::MacCtx mac;  // initialised with the key: each signature starts from a copy
    std::uint64_t id = 0;        // never the same for two keys of the process
};

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;

std::string base64Url(const unsigned char* data, std::size_t size) {
    std::string out;
    for (char c : Base64::encode(Bytes(data, data + size))) {
        if (c == '+') out.push_back('-');
        else if (c == '/') out.push_back('_');
        else if (c != '=') out.push_back(c);
    }
    return out;
}

std::optional<std::string> fromBase64Url(std::string_view text) {
    std::string standard;
    for (char c : text) {
        if (c == '-') standard.push_back('+');
        else if (c == '_') standard.push_back('/');
        else if (c == '+' || c == '/' || c == '=') return std::nullopt;
        else standard.push_back(c);
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    auto bytes = Base64::decode(standard);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::int64_t microseconds(double seconds) { return std::llround(seconds * 1e6); }

// The signature of `text` under the key that `mac` was initialised with, in Base64url; "" when
// OpenSSL fails.
std::string signature(const EVP_MAC_CTX* mac, std::string_view text) {
    platform::ossl::MacCtx copy(EVP_MAC_CTX_dup(mac));
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (!copy || EVP_MAC_update(copy.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
        EVP_MAC_final(copy.get(), out, &length, sizeof out) != 1)
        return {};
    return base64Url(out, length);
}

}  // namespace

ClientTokens::ClientTokens() { renewKey(); }

ClientTokens::~ClientTokens() = default;

void ClientTokens::renewKey() {
    static std::atomic<std::uint64_t> keys{0};
    // Fetched once: fetching by name looks the algorithm up in the provider's tables under locks.
    static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    unsigned char secret[kKeyBytes];
    auto key = std::make_shared<Key>();
    key->id = ++keys;
    key->mac.reset(hmac ? EVP_MAC_CTX_new(hmac) : nullptr);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    // Without a key of its own the service signs nothing: a token it cannot check is never issued.
    if (RAND_bytes(secret, sizeof secret) != 1 || !key->mac || EVP_MAC_init(key->mac.get(), secret, sizeof secret, params) != 1)
        key->mac.reset();
    OPENSSL_cleanse(secret, sizeof secret);
    const std::uint64_t id = key->id;
    std::lock_guard lock(mutex_);
    key_ = std::move(key);
    keyId_.store(id, std::memory_order_release);
}

std::shared_ptr<const ClientTokens::Key> ClientTokens::key() const {
    std::lock_guard lock(mutex_);
    return key_;
}

std::string ClientTokens::issue(const std::string& clientId, double expiry) const {
    const std::shared_ptr<const Key> k = key();
    if (!k->mac) return {};
    unsigned char nonce[kNonceBytes];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return {};
    const std::string text = base64Url(reinterpret_cast<const unsigned char*>(clientId.data()), clientId.size()) + "." +
                             std::to_string(microseconds(expiry)) + "." + base64Url(nonce, sizeof nonce);
    const std::string sealed = signature(k->mac.get(), text);
    if (sealed.empty()) return {};
    return text + "." + sealed;
}

std::optional<std::string> ClientTokens::check(std::string_view token, double at) const {
    struct Checked {
        std::uint64_t keyId = 0;  // 0: nothing kept
        std::string token;
        std::string clientId;
        std::int64_t expiry = 0;
    };
    thread_local Checked last;
    // Only a key with a MAC checks a token, so a kept outcome is one of such a key.
    const bool kept = last.keyId == keyId_.load(std::memory_order_acquire) && last.token.size() == token.size() &&
                      CRYPTO_memcmp(last.token.data(), token.data(), token.size()) == 0;
    if (!kept) {
        const std::shared_ptr<const Key> k = key();
        if (!k->mac) return std::nullopt;
        // Three dots; the signature is over what comes before the last.
        const std::size_t first = token.find('.');
        const std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
        const std::size_t third = second == std::string_view::npos ? second : token.find('.', second + 1);
        if (third == std::string_view::npos || token.find('.', third + 1) != std::string_view::npos) return std::nullopt;
        const std::string expected = signature(k->mac.get(), token.substr(0, third));
        const std::string_view given = token.substr(third + 1);
        if (expected.empty() || given.size() != expected.size() ||
            CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0)
            return std::nullopt;
        // Signed by this service: the parts are as it wrote them.
        auto clientId = fromBase64Url(token.substr(0, first));
        const std::string_view expiryText = token.substr(first + 1, second - first - 1);
        std::int64_t expiry = 0;
        auto parsed = std::from_chars(expiryText.data(), expiryText.data() + expiryText.size(), expiry);
        if (!clientId || parsed.ec != std::errc() || parsed.ptr != expiryText.data() + expiryText.size()) return std::nullopt;
        last = Checked{k->id, std::string(token), std::move(*clientId), expiry};
    }
    if (last.expiry <= microseconds(at)) return std::nullopt;
    return last.clientId;
}

}  // namespace services::remote_auth
