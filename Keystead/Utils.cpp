/*
 * Reports the device model identifier, preferring an environment override over the kernel's
 * machine field.
 */
#include "Keystead/Utils.h"

#include <cstdlib>

#include "platform/device/DeviceProfile.h"

namespace keystead {

std::string Utils::modelIdentifier() {
    if (const char* simulated = std::getenv("SIMULATOR_MODEL_IDENTIFIER")) return simulated;

    const auto field = platform::device::DeviceProfile::current().machineField();
    std::string text;
    text.reserve(field.size());
    for (char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(byte < 0x80 ? c : '?');
    }
    // NUL padding after the identifier counts as a control character, so a field like "Model1,2"
    // followed by zero bytes comes back without them.
    auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isControl(text[begin])) ++begin;
    while (end > begin && isControl(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace keystead
