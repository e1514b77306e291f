#include "platform/foundation/UUID.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <sys/random.h>

namespace platform::foundation {

std::string UUID::uuidString() {
    // Straight from the kernel's random source: the first identifier is made during the launch,
    // and setting up the crypto library's generator for it would cost the main thread more than
    // the identifier itself.
    unsigned char b[16];
    std::size_t filled = 0;
    while (filled < sizeof b) {
        ssize_t n = ::getrandom(b + filled, sizeof b - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("random source unavailable");
        filled += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

}  // namespace platform::foundation
