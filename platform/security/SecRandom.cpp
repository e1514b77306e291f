/*
 * Fills the caller's buffer from OpenSSL's random generator in chunks of at most INT_MAX bytes,
 * because RAND_bytes takes an int length; a zero count succeeds even with a null buffer.
 */
#include <openssl/rand.h>

#include <climits>

#include "platform/security/SecCertificate.h"

namespace platform::security {

OSStatus SecRandomCopyBytes(std::size_t count, std::uint8_t* bytes) {
    if (count == 0) return errSecSuccess;
    if (!bytes) return errSecParam;
    while (count > 0) {
        const int chunk = count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
        if (RAND_bytes(bytes, chunk) != 1) return errSecAllocate;
        bytes += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
    return errSecSuccess;
}

}  // namespace platform::security
