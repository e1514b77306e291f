#include "platform/display/PageRequest.h"

#include <cctype>

namespace platform::display {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The characters of a method or a field name.
bool isTokenChar(unsigned char c) {
    if (std::isalnum(c)) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isTokenChar(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

PageRequest::Reading refused(PageRequest::Reading::Outcome outcome, std::string why) {
    PageRequest::Reading r;
    r.outcome = outcome;
    r.why = std::move(why);
    return r;
}

PageRequest::Reading malformed(std::string why) {
    return refused(PageRequest::Reading::Outcome::Malformed, std::move(why));
}

// Reads the complete head (its lines without the empty one that ends it).
PageRequest::Reading readLines(std::string_view head) {
    using Outcome = PageRequest::Reading::Outcome;
    PageRequest::Reading r;
    PageRequest& q = r.request;

    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto space1 = requestLine.find(' ');
    const auto space2 = space1 == std::string_view::npos ? space1 : requestLine.find(' ', space1 + 1);
    if (space2 == std::string_view::npos) return malformed("the request line is not a method, a target and a version");
    const std::string_view method = requestLine.substr(0, space1);
    const std::string_view target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = requestLine.substr(space2 + 1);
    if (!isToken(method)) return malformed("the request line's method is not a token");
    if (target.empty() || target.front() != '/') return malformed("the request's target is not a path");
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return malformed("the request's target holds a character that is not visible ASCII");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return malformed("the request's version is not HTTP/1.1 or HTTP/1.0");
    q.method = method;
    q.target = target;
    q.path = target.substr(0, target.find('?'));
    q.keepAlive = version == "HTTP/1.1";

    bool lengthSeen = false;
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        if (line.front() == ' ' || line.front() == '\t') return malformed("a field is folded onto the line before it");
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return malformed("a field line has no colon");
        const std::string_view name = line.substr(0, colon);
        // A blank before the colon makes the name no token: readers that drop the blank and
        // readers that keep it would see two different requests.
        if (!isToken(name)) return malformed("a field's name is not a token (a blank before its colon, say)");
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (sameName(name, "Content-Length")) {
            if (lengthSeen) return malformed("the request declares its Content-Length more than once");
            lengthSeen = true;
            if (value.empty() || value.size() > 18) return malformed("the request's Content-Length is not a length");
            std::size_t length = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return malformed("the request's Content-Length is not a length");
                length = length * 10 + static_cast<std::size_t>(c - '0');
            }
            q.bodyLength = length;
        } else if (sameName(name, "Transfer-Encoding")) {
            return malformed("the display takes no Transfer-Encoding, only bodies of a declared length");
        } else if (sameName(name, "Expect")) {
            return malformed("the display's routes expect nothing (no Expect)");
        } else if (sameName(name, "Connection")) {
            for (std::size_t from = 0; from <= value.size();) {
                auto comma = value.find(',', from);
                if (comma == std::string_view::npos) comma = value.size();
                if (sameName(trimmed(value.substr(from, comma - from)), "close")) q.keepAlive = false;
                from = comma + 1;
            }
        }
        q.fields.emplace_back(std::string(name), std::string(value));
    }
    r.outcome = Outcome::Complete;
    return r;
}

}  // namespace

std::optional<std::string> PageRequest::field(std::string_view name) const {
    for (const auto& [n, v] : fields)
        if (sameName(n, name)) return v;
    return std::nullopt;
}

std::size_t PageRequest::fieldCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& [n, v] : fields)
        if (sameName(n, name)) ++count;
    return count;
}

PageRequest::Reading PageRequest::readHead(std::string_view bytes, std::size_t maxHeadBytes, std::size_t& checked) {
    using Outcome = Reading::Outcome;
    // Each byte is looked at once as it comes: a line ends in CR LF only, and no control
    // character but a tab stands anywhere in the head. The head ends with its first empty line.
    for (std::size_t i = checked; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            if (i + 1 == bytes.size()) {
                checked = i;  // looked at again with the byte after it
                return {};
            }
            if (bytes[i + 1] != '\n') return malformed("a carriage return in the head does not end a line");
        } else if (c == '\n') {
            if (i == 0 || bytes[i - 1] != '\r') return malformed("a line of the head ends without a carriage return");
            if (i == 1) return malformed("the request begins with an empty line");
            if (i >= 3 && bytes[i - 2] == '\n') {
                const std::size_t headBytes = i + 1;
                if (headBytes > maxHeadBytes) return refused(Outcome::TooLarge, "the request's head is too large");
                Reading r = readLines(bytes.substr(0, headBytes - 4));
                r.headBytes = headBytes;
                checked = headBytes;
                return r;
            }
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return malformed("the head holds a control character");
        }
        if (i + 1 >= maxHeadBytes) return refused(Outcome::TooLarge, "the request's head is too large");
    }
    checked = bytes.size();
    return {};
}

}  // namespace platform::display
