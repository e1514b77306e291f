#include "platform/net/ReplyAssembly.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace platform::net {

// Keeps the body, up to the transfer's limit: a longer reply ends the transfer (libcurl then
// reports a write error). The body's buffer grows at most to the limit, never beyond it.
std::size_t onReplyBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    foundation::Bytes& body = t->response.body;
    if (n > t->maxReplyBytes - std::min(body.size(), t->maxReplyBytes)) {
        t->replyTooLarge = true;
        return 0;
    }
    if (body.size() + n > body.capacity()) {
        // Doubling, but once past half the limit straight to the limit: one buffer near the
        // limit at most, never two.
        std::size_t capacity = std::max(body.size() + n, body.capacity() * 2);
        if (capacity > t->maxReplyBytes / 2) capacity = t->maxReplyBytes;
        body.reserve(capacity);
    }
    body.insert(body.end(), data, data + n);
    return n;
}

std::size_t onReplyHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->headerBytes += n;
    if (t->headerBytes > t->maxReplyBytes) {
        t->replyTooLarge = true;
        return 0;
    }
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line (an interim reply or a new reply): start over.
        t->response.headers = HTTPHeaders();
        t->response.body.clear();
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->response.headers.add(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

long completeReply(Transfer& t) {
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
    t.response.statusCode = status;
    t.response.url = effective ? effective : t.request.url;
    if (auto ct = t.response.headers.get("Content-Type"))
        HTTPResponse::parseContentType(*ct, t.response.mediaType, t.response.charset);
    return status;
}

}  // namespace platform::net
