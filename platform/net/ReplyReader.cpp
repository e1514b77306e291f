/*
 * Turns a finished HTTPResponse into a ReplyOutcome. json() checks that a reply came, then its
 * status and media type, decodes the body through decodeText and parses it. raw() checks only the
 * status and passes the bytes on. Both draw failure text from the transport error or from
 * statusFailureDescription, which wraps HTTPStatus's reason phrase.
 */
#include "platform/net/ReplyReader.h"

#include <cstdio>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/TextCompare.h"
#include "platform/net/HTTPStatus.h"

namespace platform::net {

using foundation::Value;

const std::set<std::string>& ReplyReader::defaultJSONMediaTypes() {
    static const std::set<std::string> types{"application/json", "text/json", "text/javascript"};
    return types;
}

std::string ReplyReader::statusFailureDescription(long statusCode) {
    // For 404 this reads "Request failed: not found (404)".
    return "Request failed: " + HTTPStatus::localizedStringForStatusCode(statusCode) + " (" +
           std::to_string(statusCode) + ")";
}

namespace {
bool isUtf8Name(const std::string& name) {
    using foundation::TextCompare;
    // Both spellings, in any letter case, take the UTF-8 path; any other label goes to the ICU
    // converter lookup.
    return TextCompare::equalsIgnoringCase(name, "utf-8") || TextCompare::equalsIgnoringCase(name, "utf8");
}
}  // namespace

std::optional<std::string> ReplyReader::decodeText(const foundation::Bytes& body, const std::optional<std::string>& charset) {
    // A missing or empty charset means UTF-8.
    std::string name = charset && !charset->empty() ? *charset : "utf-8";
    if (isUtf8Name(name)) {
        // UTF-8 stays as it is once it is known to be well formed (the same check as the
        // converter's: no ill-formed sequence, no encoded surrogate).
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        u_strFromUTF8(nullptr, 0, &length, reinterpret_cast<const char*>(body.data()), static_cast<int32_t>(body.size()),
                      &status);
        // Only the two ill-formed-input codes reject. U_BUFFER_OVERFLOW_ERROR, the usual result of
        // this measuring call for valid non-empty input, still counts as success.
        if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) return std::nullopt;
        return std::string(body.begin(), body.end());
    }
    UErrorCode status = U_ZERO_ERROR;
    struct ConverterClose { void operator()(UConverter* c) const { ucnv_close(c); } };
    // An unknown charset name fails here and yields no text.
    std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !converter) return std::nullopt;
    // The stop callback makes any sequence not valid in the charset fail the conversion, so the
    // result is absent rather than holding substitution characters.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString text(reinterpret_cast<const char*>(body.data()), static_cast<int32_t>(body.size()),
                            converter.get(), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

ReplyOutcome ReplyReader::json(const HTTPResponse& response, const std::set<std::string>& acceptable) {
    ReplyOutcome out;
    out.response = response;
    // Each failure clears accepted and object and returns a copy of out, which keeps the response
    // for the caller.
    auto failWith = [&](std::string description) {
        out.accepted = false;
        out.object = Value();
        out.errorDescription = std::move(description);
        return out;
    };
    if (!response.hasReply())
        return failWith(response.error ? response.error->description : NetError::descriptionFor(NetError::Code::Unknown));

    bool statusAccepted = response.statusCode >= 200 && response.statusCode <= 299;
    // An empty body passes whatever its media type, so a 204 without Content-Type is accepted with
    // no object.
    bool typeAccepted = response.body.empty() || acceptable.count(response.mediaType) > 0;
    // With both checks failing, the status wins: a 500 with an HTML body reports "Request failed:
    // internal server error (500)".
    if (!statusAccepted && !typeAccepted) return failWith(statusFailureDescription(response.statusCode));
    if (!typeAccepted)
        return failWith("Request failed: unacceptable content-type: " +
                        (response.mediaType.empty() ? std::string("(null)") : response.mediaType));

    std::optional<std::string> statusFailure;
    if (!statusAccepted) statusFailure = statusFailureDescription(response.statusCode);

    std::optional<std::string> text;
    if (!response.body.empty()) text = decodeText(response.body, response.charset);
    // A body that fails to decode, decodes to nothing or is a single blank counts as empty: it is
    // accepted without an object unless the status failed.
    if (!text || text->empty() || *text == " ") {
        if (statusFailure) return failWith(*statusFailure);
        out.accepted = true;
        return out;
    }
    auto parsed = foundation::JSONSerialization::JSONObjectWithData(*text, false);
    // A parse failure is reported before the status failure, so a 404 carrying broken JSON gives
    // kJSONReadError.
    if (!parsed) return failWith(kJSONReadError);
    // A body that parsed still fails on a bad status, and failWith drops the object.
    if (statusFailure) return failWith(*statusFailure);
    out.accepted = true;
    out.object = std::move(*parsed);
    return out;
}

ReplyOutcome ReplyReader::raw(const HTTPResponse& response) {
    ReplyOutcome out;
    out.response = response;
    if (!response.hasReply()) {
        out.errorDescription = response.error ? response.error->description : NetError::descriptionFor(NetError::Code::Unknown);
        return out;
    }
    if (response.statusCode < 200 || response.statusCode > 299) {
        out.errorDescription = statusFailureDescription(response.statusCode);
        return out;
    }
    out.accepted = true;
    // The media type is never checked here, and an empty body is wrapped too.
    out.object = Value(response.body);
    return out;
}

}  // namespace platform::net
