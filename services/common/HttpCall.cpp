/*
 * Turns a request's raw target into its decoded path and query parameters, and looks up its
 * headers and parameters. percentDecoded turns each valid %XX into its byte and keeps malformed
 * escapes as written. forEachFormField splits text at '&' and each piece at its first '=',
 * decoding both sides with '+' as a space. takeApartTarget runs it on the query and keeps only
 * fields that have a name.
 */
#include "services/common/HttpCall.h"

#include <string_view>

#include <strings.h>

namespace services::common {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX as the byte it stands for (and, in a query, '+' as a space). An escape that is not one is
// kept as it stands.
std::string percentDecoded(std::string_view s, bool plusIsSpace) {
    // With nothing to decode, it returns a plain copy without the byte loop.
    if (s.find('%') == std::string_view::npos && (!plusIsSpace || s.find('+') == std::string_view::npos))
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // For "a%2Fb", at i=1 the digits give 2*16+15=47 ('/') and i skips both of them. "%zz" or
        // a '%' too near the end is copied unchanged.
        if (c == '%' && i + 2 < s.size()) {
            const int high = hexValue(s[i + 1]), low = hexValue(s[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

}  // namespace

void forEachFormField(std::string_view text, const std::function<void(std::string name, std::string value)>& take) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        // With no '&' left, the last piece is taken and text empties, which ends the loop. In
        // "a&&b" the empty middle piece is skipped.
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        take(percentDecoded(piece.substr(0, eq), true),
             eq == std::string_view::npos ? std::string() : percentDecoded(piece.substr(eq + 1), true));
    }
}

void HttpCall::takeApartTarget() {
    const std::string_view whole = target;
    const std::size_t question = whole.find('?');
    // The path is decoded with plusIsSpace false, so a '+' in the path stays '+'.
    path = percentDecoded(whole.substr(0, question), false);
    params.clear();
    if (question == std::string_view::npos) return;
    // A query parameter without a name is left out.
    forEachFormField(whole.substr(question + 1), [this](std::string name, std::string value) {
        if (!name.empty()) params.emplace(std::move(name), std::move(value));
    });
}

std::optional<std::string> HttpCall::header(const std::string& name) const {
    // A linear scan returns the first matching field in stored order.
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

std::string HttpCall::param(const std::string& name) const {
    auto it = params.find(name);
    // An absent parameter and one sent with an empty value both give "".
    return it == params.end() ? std::string() : it->second;
}

}  // namespace services::common
