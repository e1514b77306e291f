/*
 * Keeps one 32-byte token per installation in the keychain and reads it back on later runs. Stored
 * text is parsed strictly. Anything unreadable is replaced by fresh random bytes, which are
 * written back as lowercase hexadecimal.
 */
#include "Orvella_IOS/App/InstallationDeviceToken.h"

#include "platform/security/SecCertificate.h"
#include "platform/support/KeychainTextStore.h"

namespace orvella {

using platform::foundation::Bytes;

namespace {

std::optional<std::uint8_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

std::string hexText(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    // Each byte becomes two lowercase digits, high nibble first: 0xA7 gives "a7".
    for (auto b : bytes) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

}  // namespace

std::optional<Bytes> InstallationDeviceToken::fromText(std::string_view text) {
    // Checking the length first keeps text[i + 1] in range in the loop below.
    if (text.size() != 2 * kLength) return std::nullopt;
    Bytes token;
    token.reserve(kLength);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
        if (!high || !low) return std::nullopt;
        // Example: "0F" gives 0 << 4 | 15 = 15.
        token.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return token;
}

Bytes InstallationDeviceToken::loadOrMake(const std::function<void(const std::string&)>& log) {
    platform::support::KeychainTextStore store(kService);
    auto stored = store.string(kName);
    if (stored) {
        if (auto token = fromText(*stored)) return *token;
        if (log) log("The stored device token is damaged; a new one is made");
    }
    Bytes token(kLength);
    platform::security::SecRandomCopyBytes(token.size(), token.data());
    // Written before returning, so the next run reads the same bytes.
    store.setString(kName, hexText(token));
    return token;
}

}  // namespace orvella
