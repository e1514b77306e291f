#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace services::common {

// Random tokens and codes, token digests, and the comparison of secrets that the services use.
class Secrets {
public:
    // `bytes` random bytes, Base64url without padding.
    static std::string randomToken(std::size_t bytes = 32);
    // `count` random decimal digits, uniformly distributed.
    static std::string randomDigits(int count);
    // Lower-case hex SHA-256, the key under which tokens are stored.
    static std::string sha256Hex(std::string_view text);
    // sha256Hex of a token that a request presents. The digest of the token last presented on
    // the calling thread is kept for the next request: the worker of a kept-alive connection
    // meets the same token on every request. The token presented is compared with the kept one
    // in constant time.
    static const std::string& presentedTokenDigest(std::string_view token);
    // Equality of two secrets in time that depends on neither their contents nor where they
    // differ (their digests are compared); an empty secret never matches.
    static bool equal(std::string_view a, std::string_view b);
};

}  // namespace services::common
