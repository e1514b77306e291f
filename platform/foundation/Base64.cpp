/*
 * Wraps OpenSSL's EVP block codec. Decode first filters the text down to the alphabet and checks
 * the padding. It then completes an unpadded tail to a whole quantum and trims the bytes that
 * padding adds to OpenSSL's output.
 */
#include "platform/foundation/Base64.h"

#include <openssl/evp.h>

namespace platform::foundation {

namespace {
bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
}  // namespace

std::string Base64::encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Holds 4 characters per started 3-byte group, plus one byte for the NUL that EVP_EncodeBlock
    // writes; 5 bytes give 8 characters plus 1.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

std::string Base64::encode(const Bytes& bytes) {
    return encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<Bytes> Base64::decode(std::string_view text) {
    // Keep the alphabet and the padding; padding may only end the text.
    std::string clean;
    clean.reserve(text.size());
    std::size_t padding = 0;
    for (char c : text) {
        if (inAlphabet(c)) {
            if (padding) return std::nullopt;  // data after padding
            clean += c;
        } else if (c == '=') {
            ++padding;
        }
    }
    if (padding > 2) return std::nullopt;
    if (padding && (clean.size() + padding) % 4 != 0) return std::nullopt;
    std::size_t rem = clean.size() % 4;
    if (rem == 1) return std::nullopt;
    std::size_t drop = 0;
    // An unpadded tail is padded so OpenSSL accepts it: "AB" becomes "AB==", which decodes to 3
    // bytes, and drop 2 leaves 1.
    if (rem == 2) {
        clean += "==";
        drop = 2;
    } else if (rem == 3) {
        clean += "=";
        drop = 1;
    } else if (padding) {
        clean.append(padding, '=');
        drop = padding;
    }
    if (clean.empty()) return Bytes{};
    Bytes out(clean.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts 3 bytes per quantum, including the zero bytes that padding produces,
    // so drop removes them.
    out.resize(static_cast<std::size_t>(n) - drop);
    return out;
}

}  // namespace platform::foundation
