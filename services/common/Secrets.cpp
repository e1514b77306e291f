/*
 * Makes random tokens and digit codes with OpenSSL's generator and hashes text to lower-case hex
 * SHA-256. presentedTokenDigest keeps the last digest on each thread, and equal compares the
 * digests of two secrets in constant time.
 */
#include "services/common/Secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/foundation/Base64.h"

namespace services::common {

std::string Secrets::randomToken(std::size_t bytes) {
    platform::foundation::Bytes raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    std::string out;
    // Base64url without padding: '+' and '/' become '-' and '_', and '=' is dropped; 32 bytes make
    // 44 Base64 characters with one '=', so 43.
    for (char c : platform::foundation::Base64::encode(raw)) {
        if (c == '+') out.push_back('-');
        else if (c == '/') out.push_back('_');
        else if (c != '=') out.push_back(c);
    }
    return out;
}

std::string Secrets::randomDigits(int count) {
    std::string out;
    while (static_cast<int>(out.size()) < count) {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1) continue;
        // Bytes 250 to 255 are discarded so that each digit comes from exactly 25 of the 250
        // values kept.
        if (b < 250) out.push_back(static_cast<char>('0' + b % 10));
    }
    return out;
}

std::string Secrets::sha256Hex(std::string_view text) {
    // Fetched once: a digest named anew on every call is looked up in the provider's tables under
    // their locks, which every request that checks a token would contend for.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, sha256, nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * len);
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

const std::string& Secrets::presentedTokenDigest(std::string_view token) {
    struct Kept {
        std::string token;
        std::string digest;
        bool valid = false;
    };
    thread_local Kept kept;
    // Lengths are compared first because CRYPTO_memcmp reads the same count from both; the
    // reference returned lasts until this thread's next call.
    if (kept.valid && kept.token.size() == token.size() &&
        CRYPTO_memcmp(kept.token.data(), token.data(), token.size()) == 0)
        return kept.digest;
    // Cleared first, so an exception below leaves no digest paired with another token.
    kept.valid = false;
    kept.digest = sha256Hex(token);
    kept.token.assign(token);
    kept.valid = true;
    return kept.digest;
}

bool Secrets::equal(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return false;
    std::string ha = sha256Hex(a), hb = sha256Hex(b);
    return CRYPTO_memcmp(ha.data(), hb.data(), ha.size()) == 0;
}

}  // namespace services::common
