#pragma once

#include <string>
#include <string_view>

namespace services::account {

// The service's handling of secrets: passwords are kept as salted PBKDF2-HMAC-SHA-256 digests,
// tokens as SHA-256 digests, and every comparison of secret material takes the same time
// whatever the input.
class Secrets {
public:
    // "pbkdf2-sha256$<iterations>$<salt, Base64>$<digest, Base64>" with a fresh 16-byte salt.
    static std::string passwordDigest(std::string_view password, int iterations);
    // Whether the password gives the stored digest; false for a malformed record.
    static bool verifyPassword(std::string_view password, const std::string& stored);
    // The SHA-256 digest of a token as lower-case hexadecimal text.
    static std::string tokenDigest(std::string_view token);
    // Equality of two texts in time that depends only on their lengths; empty texts never match.
    static bool equal(std::string_view a, std::string_view b);
    // 32 random bytes in URL-safe Base64 without padding.
    static std::string randomToken();
    // A one-time code of decimal digits, uniformly drawn.
    static std::string randomDigits(int count);
};

}  // namespace services::account
