#pragma once

#include <string>
#include <vector>

#include "platform/net/HTTPHeaders.h"

namespace platform::net {

// What the default "User-Agent" is made of; the host fills it from its bundle and device facts.
struct UserAgentInputs {
    std::string executableName;    // falls back to bundleIdentifier when empty
    std::string bundleIdentifier;
    std::string shortVersion;      // falls back to bundleVersion when empty
    std::string bundleVersion;
    std::string deviceModel;
    std::string osVersion;
    double screenScale = 1.0;

    bool operator==(const UserAgentInputs&) const = default;
};

// The platform HTTP component's default header fields.
class DefaultHeaders {
public:
    // "%@/%@ (%@; iOS %@; Scale/%0.2f)" from the inputs; a text that is not plain ASCII is
    // transliterated with "Any-Latin; Latin-ASCII; [:^ASCII:] Remove".
    static std::string userAgent(const UserAgentInputs& inputs);
    // Each preferred language as "%@;q=%0.1g" with q = 1, 0.9, 0.8 ..., stopping after q = 0.5
    // (at most six entries), joined by ", ".
    static std::string acceptLanguage(const std::vector<std::string>& preferredLanguages);
    // Both fields ("Accept-Language" only when there is a preferred language).
    static HTTPHeaders headers(const UserAgentInputs& inputs, const std::vector<std::string>& preferredLanguages);
};

}  // namespace platform::net
