#pragma once

#include <string>
#include <string_view>

namespace services::account {

// Passwords as the service keeps them: salted PBKDF2-HMAC-SHA-256 digests, compared in constant
// time.
class PasswordDigest {
public:
    // "pbkdf2-sha256$<iterations>$<salt, Base64>$<digest, Base64>" with a fresh 16-byte salt.
    static std::string make(std::string_view password, int iterations);
    // Whether the password gives the stored digest; false for a malformed record.
    static bool verify(std::string_view password, const std::string& stored);
};

}  // namespace services::account
