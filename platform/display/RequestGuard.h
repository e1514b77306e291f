#pragma once

#include <optional>
#include <string>

namespace platform::display {

// Who may use the display: only this machine's own browser pages of the display itself. A
// request is refused when it comes from anywhere but the loopback address, when its Host is
// not the display's own address (127.0.0.1 or localhost at the display's port: a foreign name
// that resolves here, as a rebinding site would use, is refused), or when it carries an
// Origin other than the display's own (another site's page, or an opaque "null" origin).
// Requests without an Origin (a page navigation, a command-line client) pass on Host alone.
class RequestGuard {
public:
    explicit RequestGuard(int port) : port_(port) {}

    // The reason the request is refused, or absent when it may go on.
    std::optional<std::string> refusal(const std::string& remoteAddress, const std::optional<std::string>& host,
                                       const std::optional<std::string>& origin) const;

    // Whether the Host header names the display ("127.0.0.1:8700", "localhost:8700"; without a
    // port only when the display listens on 80).
    bool isOwnHost(const std::string& host) const;
    // Whether the Origin header is the display's page ("http://127.0.0.1:8700", ...).
    bool isOwnOrigin(const std::string& origin) const;

private:
    int port_;
};

}  // namespace platform::display
