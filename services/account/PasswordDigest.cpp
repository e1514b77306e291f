/*
 * Makes and checks password records of the form "pbkdf2-sha256$<iterations>$<base64 salt>$<base64
 * digest>", a 32-byte PBKDF2-HMAC-SHA256 digest over a fresh 16-byte random salt. Because the
 * iteration count is written into each record, verify reads it back and can check records made
 * with any count.
 */
#include "services/account/PasswordDigest.h"

#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/foundation/Base64.h"

namespace services::account {

using platform::foundation::Base64;
using platform::foundation::Bytes;

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kDigestBytes = 32;
constexpr const char* kScheme = "pbkdf2-sha256";

Bytes pbkdf2(std::string_view password, const Bytes& salt, int iterations) {
    Bytes out(kDigestBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
        return {};
    return out;
}

// Keeps empty pieces: "a$$b" gives "a", "", "b", and an empty text gives one empty piece, so an
// empty record fails the four-part check.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::string PasswordDigest::make(std::string_view password, int iterations) {
    Bytes salt(kSaltBytes);
    if (iterations < 1 || RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
    Bytes digest = pbkdf2(password, salt, iterations);
    if (digest.empty()) return {};
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + Base64::encode(salt) + "$" +
           Base64::encode(digest);
}

bool PasswordDigest::verify(std::string_view password, const std::string& stored) {
    auto parts = split(stored, '$');
    // Seven digits at most keeps std::stoi within int; 9999999 is the largest count accepted.
    if (parts.size() != 4 || parts[0] != kScheme || parts[1].empty() ||
        parts[1].find_first_not_of("0123456789") != std::string::npos || parts[1].size() > 7)
        return false;
    int iterations = std::stoi(parts[1]);
    auto salt = Base64::decode(parts[2]);
    auto expected = Base64::decode(parts[3]);
    if (iterations < 1 || !salt || !expected || expected->size() != kDigestBytes) return false;
    Bytes actual = pbkdf2(password, *salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return actual.size() == expected->size() && CRYPTO_memcmp(actual.data(), expected->data(), actual.size()) == 0;
}

}  // namespace services::account
