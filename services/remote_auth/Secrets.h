#pragma once

#include <cstddef>
#include <string>

namespace services::remote_auth {

// Random tokens and codes, and the comparison of secrets that the service uses.
class Secrets {
public:
    // `bytes` random bytes, Base64url without padding.
    static std::string randomToken(std::size_t bytes = 32);
    // `count` random decimal digits, uniformly distributed.
    static std::string randomDigits(int count);
    // Lower-case hex SHA-256, the key under which tokens are stored.
    static std::string sha256Hex(const std::string& text);
    // Constant-time comparison of digests; an empty secret never matches.
    static bool equal(const std::string& a, const std::string& b);
};

}  // namespace services::remote_auth
