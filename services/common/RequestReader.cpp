#include "services/common/RequestReader.h"

#include <cstdint>
#include <limits>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include "services/common/ServerLimits.h"

namespace services::common {

namespace http = boost::beast::http;
using boost::beast::error_code;
using text = boost::beast::string_view;

static_assert(ServerLimits::kMaxHeadBytes < TlsStream::kBufferSize, "a whole head must fit the connection's buffer");

// The parser's events, written straight into the call.
class RequestReader::Parser final : public http::basic_parser<true> {
public:
    Parser(HttpCall& call, std::size_t limit) : call_(call), limit_(limit) {
        header_limit(static_cast<std::uint32_t>(ServerLimits::kMaxHeadBytes));
        // The limit is applied here: a body declared over it is refused with the head, a chunked
        // one as it passes it. (The parser's "no limit", an empty optional, is taken as a limit
        // of none at all.)
        body_limit(std::numeric_limits<std::uint64_t>::max());
    }

    bool expectsContinue = false;
    bool chunkedOverLimit = false;

    // Whether the head declares a body over the limit by its Content-Length.
    bool declaresOverLimit() const {
        if (!is_header_done()) return false;
        const auto length = content_length();
        return length && *length > limit_;
    }

private:
    static bool chunkedAlone(text value) {
        const http::token_list codings{value};
        auto it = codings.begin();
        return it != codings.end() && boost::beast::iequals(*it, "chunked") && ++it == codings.end();
    }

    void on_request_impl(http::verb, text method, text target, int, error_code&) override {
        call_.method.assign(method.data(), method.size());
        call_.target.assign(target.data(), target.size());
    }
    void on_response_impl(int, text, int, error_code& ec) override { ec = http::error::bad_method; }
    void on_field_impl(http::field name, text nameText, text value, error_code& ec) override {
        if (name == http::field::expect && boost::beast::iequals(value, "100-continue")) expectsContinue = true;
        // The one transfer coding taken is chunked alone. With another (unknown, or after
        // chunked) the body's end cannot be found, and the bytes after it would pass for the next
        // request: such a request cannot be framed.
        if (name == http::field::transfer_encoding && !chunkedAlone(value)) {
            ec = http::error::bad_transfer_encoding;
            return;
        }
        call_.headers.emplace_back(std::string(nameText.data(), nameText.size()), std::string(value.data(), value.size()));
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override {
        if (declaresOverLimit()) ec = http::error::body_limit;
        else if (length) call_.body.reserve(static_cast<std::size_t>(*length));
    }
    // Within the limit: a longer declared body is refused before any of it is read.
    std::size_t on_body_impl(text body, error_code& ec) override {
        if (body.size() > limit_ - call_.body.size()) {
            ec = http::error::body_limit;
            return 0;
        }
        call_.body.append(body.data(), body.size());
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

RequestReader::RequestReader(std::size_t maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

RequestReader::~RequestReader() = default;

bool RequestReader::started() const { return parser_ != nullptr; }

bool RequestReader::headDone() const { return parser_ && headHandled_; }

std::shared_ptr<HttpCall> RequestReader::takeCall() { return std::move(call_); }

RequestReader::Progress RequestReader::finish(ReadOutcome outcome) {
    result_.outcome = outcome;
    parser_.reset();
    return Progress::Done;
}

RequestReader::Progress RequestReader::parse(TlsStream& stream) {
    if (!parser_) {
        if (stream.held().empty()) return Progress::NeedMore;
        call_ = std::make_shared<HttpCall>();
        call_->remotePort = stream.remotePort();
        call_->headers.reserve(12);
        parser_ = std::make_unique<Parser>(*call_, maxBodyBytes_);
        result_ = {};
        headHandled_ = false;
    }
    for (;;) {
        if (!headHandled_ && parser_->is_header_done()) {
            headHandled_ = true;
            result_.keepAlive = parser_->keep_alive();
            result_.head = call_->method == "HEAD";
            call_->takeApartTarget();
            // Refused before any of the body is read (or sent, when the client waits to be told).
            if (parser_->declaresOverLimit()) return finish(ReadOutcome::TooLarge);
            if (parser_->expectsContinue && !parser_->is_done() && !stream.write("HTTP/1.1 100 Continue\r\n\r\n"))
                return finish(ReadOutcome::Failed);
        }
        if (parser_->is_done()) return finish(ReadOutcome::Request);
        const std::string_view held = stream.held();
        if (held.empty()) return Progress::NeedMore;
        error_code ec;
        const std::size_t used = parser_->put(boost::asio::const_buffer(held.data(), held.size()), ec);
        stream.consume(used);
        // The parser looks at an incomplete head again once more of it has come.
        if (ec == http::error::need_more || (!ec && used == 0 && !parser_->is_done())) return Progress::NeedMore;
        if (ec) {
            if (parser_->chunkedOverLimit || parser_->declaresOverLimit()) return finish(ReadOutcome::TooLarge);
            if (headHandled_) return finish(ReadOutcome::BodyUnreadable);
            if (ec == http::error::header_limit)
                return finish(call_->method.empty() ? ReadOutcome::TargetTooLong : ReadOutcome::HeadTooLarge);
            return finish(ReadOutcome::Malformed);
        }
    }
}

}  // namespace services::common
