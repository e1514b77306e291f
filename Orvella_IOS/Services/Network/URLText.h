#pragma once

#include <optional>
#include <string>

namespace orvella {

// Whether a text can be made into a URL the way the platform's URL-from-text does: not empty and
// made only of the characters a URL may hold (letters, digits and -._~:/?#[]@!$&'()*+,;=%).
// A relative text such as "/v1/path" is a URL; one with a blank or a non-ASCII letter is not.
class URLText {
public:
    static std::optional<std::string> makeURL(const std::string& text);
};

}  // namespace orvella
