/*
 * Decides whether a request may reach the display from three things in turn: the peer's address,
 * its Host and its Origin. refusal returns the first reason that applies. isOwnHost and
 * isOwnOrigin lower-case the header and compare it exactly against the two loopback names at the
 * guard's port.
 */
#include "platform/display/RequestGuard.h"

#include <algorithm>
#include <cctype>

namespace platform::display {

namespace {
std::string lowerCased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isLoopbackPeer(const std::string& address) {
    return address == "127.0.0.1" || address == "::ffff:127.0.0.1" || address == "::1";
}
}  // namespace

bool RequestGuard::isOwnHost(const std::string& header) const {
    std::string host = lowerCased(header);
    const std::string port = std::to_string(port_);
    for (const char* name : {"127.0.0.1", "localhost"}) {
        if (host == std::string(name) + ":" + port) return true;
        // With a port of 8700, "localhost:8700" passes and a bare "localhost" does not. The bare
        // name passes only at 80.
        if (port_ == 80 && host == name) return true;
    }
    return false;
}

bool RequestGuard::isOwnOrigin(const std::string& origin) const {
    const std::string prefix = "http://";
    std::string o = lowerCased(origin);
    return o.rfind(prefix, 0) == 0 && isOwnHost(o.substr(prefix.size()));
}

std::optional<std::string> RequestGuard::refusal(const std::string& remoteAddress, const std::optional<std::string>& host,
                                                 const std::optional<std::string>& origin) const {
    if (!isLoopbackPeer(remoteAddress)) return "the display answers only this machine";
    if (!host || !isOwnHost(*host)) return "the display answers only requests for its own address";
    if (origin && !isOwnOrigin(*origin)) return "the display answers only its own page";
    return std::nullopt;
}

}  // namespace platform::display
