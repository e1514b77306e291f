#include "platform/display/PageRequest.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

namespace platform::display {

namespace http = boost::beast::http;
using boost::beast::error_code;
using text = boost::beast::string_view;
using Outcome = PageRequestReader::Outcome;

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return boost::beast::iequals(text(a.data(), a.size()), text(b.data(), b.size()));
}

}  // namespace

std::optional<std::string> PageRequest::field(std::string_view name) const {
    for (const auto& [n, v] : fields)
        if (sameName(n, name)) return v;
    return std::nullopt;
}

std::size_t PageRequest::fieldCount(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(fields.begin(), fields.end(), [&](const auto& f) { return sameName(f.first, name); }));
}

// The parser's events, written straight into the request, with the checks on what it read that
// its grammar leaves open. A check that fails stops the parser with the refusal it decided.
class PageRequestReader::Parser final : public http::basic_parser<true> {
public:
    Parser(PageRequest& request, const BodyLimit& bodyLimit, std::size_t maxHeadBytes)
        : request_(request), bodyLimit_(bodyLimit) {
        header_limit(
            static_cast<std::uint32_t>(std::min<std::size_t>(maxHeadBytes, std::numeric_limits<std::uint32_t>::max())));
        // A call that ends the head stops there: the connection weighs the head before any of
        // the body is taken.
        eager(false);
    }

    // The refusal a check decided, with its reason.
    std::optional<std::pair<Outcome, std::string>> refusal;

private:
    void stop(error_code& ec, Outcome outcome, std::string why) {
        refusal.emplace(outcome, std::move(why));
        ec = http::error::bad_value;
    }

    void on_request_impl(http::verb, text method, text target, int, error_code& ec) override {
        // Only a path: no route is reached by an absolute or an asterisk form.
        if (target.empty() || target.front() != '/') return stop(ec, Outcome::Malformed, "the request's target is not a path");
        request_.method.assign(method.data(), method.size());
        request_.target.assign(target.data(), target.size());
        request_.path = request_.target.substr(0, request_.target.find('?'));
        // A longer declared body is refused as soon as the head ends, before any of it is read.
        body_limit(static_cast<std::uint64_t>(bodyLimit_(request_)));
    }

    void on_response_impl(int, text, int, error_code& ec) override { ec = http::error::bad_method; }

    void on_field_impl(http::field name, text nameText, text value, error_code& ec) override {
        if (name == http::field::content_length) {
            // The parser also takes a list of equal lengths, or the same length in two fields;
            // a reader that takes the first of them would still agree, but one that refuses or
            // adds them would not. One length, of digits alone, leaves no room for either.
            if (lengthSeen_) return stop(ec, Outcome::Malformed, "the request declares its Content-Length more than once");
            lengthSeen_ = true;
            if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return stop(ec, Outcome::Malformed, "the request's Content-Length is not a length");
        } else if (name == http::field::transfer_encoding) {
            return stop(ec, Outcome::Malformed, "the display takes no Transfer-Encoding, only bodies of a declared length");
        } else if (name == http::field::expect) {
            return stop(ec, Outcome::ExpectationFailed, "the display's routes expect nothing: send the body with the head");
        }
        request_.fields.emplace_back(std::string(nameText.data(), nameText.size()), std::string(value.data(), value.size()));
    }

    void on_header_impl(error_code&) override {}

    // The body grows as it comes (its reader may have set room aside for it).
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}

    std::size_t on_body_impl(text body, error_code&) override {
        request_.body.append(body.data(), body.size());
        return body.size();
    }

    // Never reached: a Transfer-Encoding is refused with the head.
    void on_chunk_header_impl(std::uint64_t, text, error_code& ec) override { ec = http::error::bad_transfer_encoding; }
    std::size_t on_chunk_body_impl(std::uint64_t, text, error_code& ec) override {
        ec = http::error::bad_transfer_encoding;
        return 0;
    }

    void on_finish_impl(error_code&) override {}

    PageRequest& request_;
    const BodyLimit& bodyLimit_;
    bool lengthSeen_ = false;
};

PageRequestReader::PageRequestReader(std::size_t maxHeadBytes, const BodyLimit& bodyLimit)
    : maxHeadBytes_(maxHeadBytes), parser_(std::make_unique<Parser>(request_, bodyLimit, maxHeadBytes)) {}

PageRequestReader::~PageRequestReader() = default;

std::size_t PageRequestReader::bodyBytesLeft() const {
    if (!parser_->is_header_done()) return 0;
    return static_cast<std::size_t>(parser_->content_length_remaining().value_or(0));
}

Outcome PageRequestReader::refused(Outcome outcome, std::string why) {
    why_ = std::move(why);
    return outcome;
}

Outcome PageRequestReader::read(std::string_view bytes, std::size_t& taken) {
    taken = 0;
    Parser& parser = *parser_;
    if (!parser.is_header_done()) return readHead(bytes, taken);
    if (bytes.empty()) return Outcome::Incomplete;
    error_code ec;
    taken = parser.put(boost::asio::const_buffer(bytes.data(), bytes.size()), ec);
    if (ec == http::error::need_more) ec = {};
    if (ec) return refused(Outcome::Malformed, "the request's body cannot be read: " + ec.message());
    return parser.is_done() ? Outcome::Complete : Outcome::Incomplete;
}

namespace {

// A byte no head holds anywhere: a control character but a tab (and the line ends, which are
// looked at on their own), or DEL.
bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7f;
}

}  // namespace

Outcome PageRequestReader::readHead(std::string_view bytes, std::size_t& taken) {
    Parser& parser = *parser_;
    const std::size_t headBytesBefore = headBytesTaken_;
    // Gives the parser the bytes not yet taken up to `end`: a line that has ended (and, after a
    // field's line, the first byte of the next), all of which it takes up to `upTo` (the line's
    // end). The refusal it decided, or that it read the line otherwise: a line it does not take
    // whole is one it cannot read (the parser would wait for the head's end to read it again).
    auto offer = [&](std::size_t end, std::size_t upTo) -> std::optional<Outcome> {
        error_code ec;
        const std::size_t took = parser.put(boost::asio::const_buffer(bytes.data() + taken, end - taken), ec);
        taken += took;
        headBytesTaken_ += took;
        if (ec == http::error::need_more) ec = {};
        if (parser.refusal) return refused(parser.refusal->first, std::move(parser.refusal->second));
        if (ec == http::error::header_limit) return refused(Outcome::HeadTooLarge, "the request's head is too large");
        if (ec == http::error::body_limit) return refused(Outcome::BodyTooLarge, "the request's body is larger than its route takes");
        if (ec) return refused(Outcome::Malformed, "the request's head cannot be read: " + ec.message());
        if (taken != upTo) return refused(Outcome::Malformed, "a line of the request's head cannot be read");
        return std::nullopt;
    };
    for (; looked_ < bytes.size(); ++looked_) {
        const std::size_t at = looked_;
        const char c = bytes[at];
        // Bytes before `taken` were taken as whole lines: the byte before the first one given is
        // a line feed (or there is none, at the head's start).
        const char before = at > 0 ? bytes[at - 1] : '\n';
        if (before == '\r' && c != '\n') return refused(Outcome::Malformed, "a carriage return in the request's head ends no line");
        if (c == '\n' && before != '\r') return refused(Outcome::Malformed, "a line of the request's head ends in a bare line feed");
        if (isControl(c)) return refused(Outcome::Malformed, "the request's head holds a control character");
        if (at == lineStart_ && requestLineEnded_ && (c == ' ' || c == '\t'))
            return refused(Outcome::Malformed, "a field is folded onto the line before it");
        // A field's line has ended, and this byte shows it is not folded: the parser reads it.
        if (at == lineStart_ && at > taken)
            if (auto refusal = offer(at + 1, at)) return *refusal;
        if (c == '\n') {
            const bool headEnds = requestLineEnded_ && at == lineStart_ + 1;  // a line of CR LF alone
            lineStart_ = at + 1;
            // The request line, or the empty line that ends the head: the parser reads it now.
            if (!requestLineEnded_ || headEnds) {
                requestLineEnded_ = true;
                if (auto refusal = offer(at + 1, at + 1)) return *refusal;
                if (parser.is_header_done()) break;
            }
        }
        if (headBytesBefore + at + 1 >= maxHeadBytes_)
            return refused(Outcome::HeadTooLarge, "the request's head is too large");
    }
    if (!parser.is_header_done()) {
        looked_ -= taken;
        lineStart_ -= taken;
        return Outcome::Incomplete;
    }
    request_.keepAlive = parser.keep_alive();
    declaredBodyBytes_ = static_cast<std::size_t>(parser.content_length().value_or(0));
    return parser.is_done() ? Outcome::Complete : Outcome::HeadRead;
}

}  // namespace platform::display
