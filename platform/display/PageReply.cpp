#include "platform/display/PageReply.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <nlohmann/json.hpp>

namespace platform::display {

namespace http = boost::beast::http;

namespace {

// The page may draw only what it serves itself: no scripts, styles or pictures from elsewhere,
// in no frame of another site; the web view's HTML (a sandboxed frame of the page) inherits
// the same rules and so loads nothing from the network.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'; "
    "connect-src 'self'; frame-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// The page's rules, each field's name and value, which every head carries.
constexpr std::pair<const char*, const char*> kPageRules[] = {
    {"Content-Security-Policy", kContentSecurityPolicy},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// The reply's head as a message without a body of its own (the body, when it has one, follows
// the head as it stands).
http::response<http::empty_body> message(const PageReply& reply) {
    http::response<http::empty_body> m;
    m.version(11);
    m.result(static_cast<unsigned>(reply.status));
    for (const auto& [name, value] : reply.fields) m.set(name, value);
    // After the reply's own fields, so that none of them takes a rule's place.
    for (const auto& [name, value] : kPageRules) m.set(name, value);
    m.set(http::field::content_type, reply.contentType);
    m.keep_alive(reply.keepAlive);
    return m;
}

// The head as the serializer writes it.
std::string head(http::response<http::empty_body>& m) {
    http::response_serializer<http::empty_body> serializer(m);
    serializer.split(true);
    std::string out;
    boost::beast::error_code ec;
    while (!ec && !serializer.is_header_done())
        serializer.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
            out += boost::beast::buffers_to_string(buffers);
            serializer.consume(boost::asio::buffer_size(buffers));
        });
    return out;
}

}  // namespace

PageReply PageReply::error(int status, std::string_view why) {
    return {status, "application/json", nlohmann::json{{"error", why}}.dump()};
}

std::string PageReply::bytes() const {
    auto m = message(*this);
    m.content_length(body.size());
    std::string out = head(m);
    out += body;
    return out;
}

std::string PageReply::chunkedHead() const {
    auto m = message(*this);
    m.chunked(true);
    return head(m);
}

std::string PageReply::chunk(std::string_view data) {
    return boost::beast::buffers_to_string(http::make_chunk(boost::asio::const_buffer(data.data(), data.size())));
}

std::string PageReply::lastChunk() { return boost::beast::buffers_to_string(http::make_chunk_last()); }

}  // namespace platform::display
