#include "services/common/RequestReader.h"

#include <cstdint>
#include <limits>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

namespace services::common {

namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;
using text = boost::beast::string_view;

constexpr std::uint32_t kHeadLimit = 8 * 1024;
static_assert(kHeadLimit < TlsStream::kBufferSize, "a whole head must fit the connection's buffer");

// The parser's events, written straight into the call.
class Parser final : public http::basic_parser<true> {
public:
    Parser(HttpCall& call, std::size_t limit) : call_(call), limit_(limit) {
        header_limit(kHeadLimit);
        // The limit is applied here: a body declared over it is read past, a chunked one refused.
        // (The parser's "no limit", an empty optional, is taken as a limit of none at all.)
        body_limit(std::numeric_limits<std::uint64_t>::max());
    }

    bool expectsContinue = false;
    bool chunkedOverLimit = false;

    // Whether the head declares a body over the limit by its Content-Length.
    bool declaresOverLimit() const {
        const auto length = content_length();
        return length && *length > limit_;
    }

private:
    void on_request_impl(http::verb, text method, text target, int, error_code&) override {
        call_.method.assign(method.data(), method.size());
        call_.target.assign(target.data(), target.size());
    }
    void on_response_impl(int, text, int, error_code& ec) override { ec = http::error::bad_method; }
    void on_field_impl(http::field name, text nameText, text value, error_code&) override {
        if (name == http::field::expect && boost::beast::iequals(value, "100-continue")) expectsContinue = true;
        call_.headers.emplace_back(std::string(nameText.data(), nameText.size()), std::string(value.data(), value.size()));
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
        if (length && !declaresOverLimit()) call_.body.reserve(static_cast<std::size_t>(*length));
    }
    // A body over the limit is read past, not kept.
    std::size_t on_body_impl(text body, error_code&) override {
        if (!declaresOverLimit()) call_.body.append(body.data(), body.size());
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t size, text, error_code& ec) override {
        if (size > limit_ - call_.body.size()) {
            chunkedOverLimit = true;
            ec = http::error::body_limit;
        }
    }
    // Within the limit: the chunk's size was checked with its header.
    std::size_t on_chunk_body_impl(std::uint64_t, text body, error_code&) override {
        call_.body.append(body.data(), body.size());
        return body.size();
    }
    void on_finish_impl(error_code&) override {}

    HttpCall& call_;
    const std::size_t limit_;
};

}  // namespace

ReadResult readRequest(TlsStream& stream, std::size_t maxBodyBytes, HttpCall& call) {
    ReadResult result;
    Parser parser(call, maxBodyBytes);
    call.remotePort = stream.remotePort();
    call.headers.reserve(12);
    bool started = false, headHandled = false;
    bool needBytes = stream.held().empty();
    for (;;) {
        if (!headHandled && parser.is_header_done()) {
            headHandled = true;
            result.keepAlive = parser.keep_alive();
            result.head = call.method == "HEAD";
            call.takeApartTarget();
            if (parser.expectsContinue && !parser.is_done()) {
                // Refused before the client sends it; the connection cannot carry another request.
                if (parser.declaresOverLimit()) {
                    result.outcome = ReadOutcome::TooLargeUnread;
                    return result;
                }
                if (!stream.write("HTTP/1.1 100 Continue\r\n\r\n")) {
                    result.outcome = ReadOutcome::Failed;
                    return result;
                }
            }
        }
        if (parser.is_done()) break;
        if (needBytes) {
            const TlsStream::Fill fill = stream.fill();
            if (fill != TlsStream::Fill::More) {
                result.outcome = started ? ReadOutcome::Failed : ReadOutcome::End;
                return result;
            }
            needBytes = false;
        }
        const std::string_view held = stream.held();
        started = true;
        error_code ec;
        const std::size_t used = parser.put(boost::asio::const_buffer(held.data(), held.size()), ec);
        stream.consume(used);
        if (ec == http::error::need_more || (!ec && used == 0 && !parser.is_done())) {
            needBytes = true;
            continue;
        }
        if (ec) {
            if (parser.chunkedOverLimit) result.outcome = ReadOutcome::TooLargeUnread;
            else if (headHandled) result.outcome = ReadOutcome::BodyUnreadable;
            else if (ec == http::error::header_limit && call.method.empty()) result.outcome = ReadOutcome::TargetTooLong;
            else result.outcome = ReadOutcome::Malformed;
            return result;
        }
        needBytes = stream.held().empty();
    }
    result.outcome = parser.declaresOverLimit() ? ReadOutcome::TooLarge : ReadOutcome::Request;
    return result;
}

}  // namespace services::common
