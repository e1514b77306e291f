/*
 * Tests, with no server, the network helpers that work on plain values: form encoding, the
 * classification of HTTP replies into ReplyOutcome, case-insensitive header storage, default
 * User-Agent and Accept-Language values, and content-type parsing. The ReplyReader tests build
 * their responses with the local reply helper and check every outcome field for each row of a case
 * table. SCOPED_TRACE or the case name identifies a failing row.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JSONSerialization.h"
#include "platform/net/DefaultHeaders.h"
#include "platform/net/FormEncoder.h"
#include "platform/net/HTTPHeaders.h"
#include "platform/net/HTTPResponse.h"
#include "platform/net/HTTPStatus.h"
#include "platform/net/ReplyReader.h"

using namespace platform::net;
using platform::foundation::Array;
using platform::foundation::Bytes;
using platform::foundation::Dictionary;
using platform::foundation::Value;

TEST(FormEncoder, WritesSortedPairsWithThePercentEncodingRules) {
    struct Case {
        const char* name;
        Dictionary parameters;
        std::string expected;
    };
    // The expectations pin down the rules. Keys are sorted, and a blank becomes %20, so "s e"
    // gives s%20e. Brackets and dots stay literal in keys but are escaped in values. Nested
    // dictionaries are written as d[k1] and arrays as repeated l[]. True becomes 1, and null
    // becomes the bare key.
    const std::vector<Case> cases{
        {"sorted keys, blank as %20",
         {{"grant_type", "client_credentials"}, {"client_secret", "s e"}, {"client_id", "Xkikyd-Lmiupw"}},
         "client_id=Xkikyd-Lmiupw&client_secret=s%20e&grant_type=client_credentials"},
        {"every reserved character of the list is encoded",
         {{"v", ":/?&=;+!@#$()',*"}},
         "v=%3A%2F%3F%26%3D%3B%2B%21%40%23%24%28%29%27%2C%2A"},
        {"unreserved characters stay, percent and brackets in values are encoded",
         {{"v", "aZ09-_.~%[]\"<>"}},
         "v=aZ09-_.~%25%5B%5D%22%3C%3E"},
        {"brackets and dots stay in keys only", {{"a[b].c", "[x]"}}, "a[b].c=%5Bx%5D"},
        {"UTF-8 bytes", {{"name", "Nguyễn é"}}, "name=Nguy%E1%BB%85n%20%C3%A9"},
        {"refresh grant order",
         {{"refresh_token", "r/t+1"}, {"grant_type", "refresh_token"}, {"client_secret", "cs"}, {"client_id", "ci"}},
         "client_id=ci&client_secret=cs&grant_type=refresh_token&refresh_token=r%2Ft%2B1"},
        {"numbers, booleans, null, lists and dictionaries",
         {{"n", 42}, {"b", true}, {"z", Value::null()}, {"l", Array{Value("x"), Value(2)}},
          {"d", Dictionary{{"k2", "2"}, {"k1", "1"}}}},
         "b=1&d[k1]=1&d[k2]=2&l[]=x&l[]=2&n=42&z"},
        {"empty", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormEncoder::encode(c.parameters), c.expected) << c.name;
}

namespace {
// With an empty content type no header is set and mediaType keeps its default. The row {200, "",
// "{}"} shows that this is reported as "(null)".
HTTPResponse reply(long status, const std::string& contentType, const std::string& body) {
    HTTPResponse r;
    r.statusCode = status;
    if (!contentType.empty()) {
        r.headers.set("Content-Type", contentType);
        // mediaType and charset are filled from the header, so the response looks like one that
        // was received.
        HTTPResponse::parseContentType(contentType, r.mediaType, r.charset);
    }
    r.body = Bytes(body.begin(), body.end());
    return r;
}
}  // namespace

TEST(ReplyReader, ClassifiesStatusMediaTypeAndBody) {
    enum class Object { None, Dictionary, Array };
    struct Case {
        long status;
        std::string contentType;
        std::string body;
        bool accepted;
        std::string description;  // failure text
        Object object;
    };
    const std::string jsonError = ReplyReader::kJSONReadError;
    // Pattern of the table: a 2xx reply with an empty or blank body is accepted without an object,
    // whatever its type. Any other 2xx body must be a JSON type, and the type is matched
    // case-insensitively. Other statuses fail with their status text, except that an unparseable
    // body gives kJSONReadError even at 400. A bare JSON fragment, invalid UTF-8, or an unknown
    // charset yields no object, and the reply is still accepted unless the body is a fragment.
    const std::vector<Case> cases{
        {200, "application/json", R"({"a":1})", true, "", Object::Dictionary},
        {201, "text/json", "[1,2]", true, "", Object::Array},
        {200, "text/javascript; charset=utf-8", "{}", true, "", Object::Dictionary},
        {200, "Application/JSON", R"({"a":1})", true, "", Object::Dictionary},
        {299, "application/json", "", true, "", Object::None},
        {200, "application/json", " ", true, "", Object::None},
        {200, "text/html", "", true, "", Object::None},
        {204, "", "", true, "", Object::None},
        {200, "text/html", "<html></html>", false, "Request failed: unacceptable content-type: text/html", Object::None},
        {200, "", "{}", false, "Request failed: unacceptable content-type: (null)", Object::None},
        {500, "text/html", "<html></html>", false, "Request failed: internal server error (500)", Object::None},
        {404, "application/json", "", false, "Request failed: not found (404)", Object::None},
        {404, "", "", false, "Request failed: not found (404)", Object::None},
        {401, "application/json", R"({"error_description":"x"})", false, "Request failed: unauthorized (401)", Object::None},
        {400, "application/json", "not json", false, jsonError, Object::None},
        {200, "application/json", "not json", false, jsonError, Object::None},
        {200, "application/json", "\"a fragment\"", false, jsonError, Object::None},
        {300, "application/json", "{}", false, "Request failed: multiple choices (300)", Object::None},
        {418, "application/json", "", false, "Request failed: client error (418)", Object::None},
        {199, "application/json", "", false, "Request failed: informational (199)", Object::None},
        {200, "application/json; charset=utf-8", "\xff\xfe{", true, "", Object::None},
        {200, "application/json", "{\"a\":\"\xc3\xa9\"}", true, "", Object::Dictionary},
        {200, "application/json; charset=UTF-8", "{\"a\":\"\xc3\x28\"}", true, "", Object::None},
        {200, "application/json", "{\"a\":\"\xed\xa0\x80\"}", true, "", Object::None},
        {200, "application/json; charset=iso-8859-1", "{\"a\":\"\xe9\"}", true, "", Object::Dictionary},
        {200, "application/json; charset=x-no-such-charset", "{}", true, "", Object::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.contentType + " [" + c.body + "]");
        ReplyOutcome out = ReplyReader::json(reply(c.status, c.contentType, c.body));
        EXPECT_EQ(out.accepted, c.accepted);
        EXPECT_EQ(out.statusCode(), c.status);
        EXPECT_EQ(out.errorDescription, c.description);
        EXPECT_EQ(out.object.isDictionary(), c.object == Object::Dictionary);
        EXPECT_EQ(out.object.isArray(), c.object == Object::Array);
        // isAbsent is checked as well, so an object of some third kind, not just a missing
        // dictionary or array, would fail the row.
        if (c.object == Object::None) {
            EXPECT_TRUE(out.object.isAbsent());
        }
        // body() is present exactly when the reply carried bytes, whether it was accepted or
        // refused.
        EXPECT_EQ(out.body().has_value(), !c.body.empty());
    }
}

// Every reply goes through the JSON reader: a body nested too deeply is refused with the
// reader's error, whatever its status, instead of exhausting the stack.
TEST(ReplyReader, RefusesJsonNestedDeeperThanTheLimit) {
    const std::size_t limit = platform::foundation::JSONSerialization::kMaxDepth;
    // With a limit of N, this string nests N arrays, and onePast nests N + 1. The 30000-level body
    // is also tried, under both a 200 and a 400 status, because a failing status does not skip
    // parsing.
    const std::string atLimit = std::string(limit, '[') + std::string(limit, ']');
    const std::string onePast = "[" + atLimit + "]";
    const std::string huge = std::string(30000, '[') + std::string(30000, ']');

    ReplyOutcome ok = ReplyReader::json(reply(200, "application/json", atLimit));
    EXPECT_TRUE(ok.accepted);
    EXPECT_TRUE(ok.object.isArray());
    for (const std::string* body : {&onePast, &huge}) {
        for (long status : {200L, 400L}) {
            ReplyOutcome out = ReplyReader::json(reply(status, "application/json", *body));
            EXPECT_FALSE(out.accepted);
            EXPECT_EQ(out.errorDescription, ReplyReader::kJSONReadError);
            EXPECT_TRUE(out.object.isAbsent());
            EXPECT_EQ(out.statusCode(), status);
        }
    }
}

TEST(ReplyReader, ReadsTheBodyInTheCharsetItNames) {
    // The charset name arrives quoted. The Latin-1 byte E9 must come out as the UTF-8 pair C3 A9.
    ReplyOutcome out = ReplyReader::json(reply(200, "application/json; charset=\"ISO-8859-1\"", "{\"n\":\"caf\xe9\"}"));
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.object.get("n").stringValue().value_or(""), "caf\xc3\xa9");
}

TEST(ReplyReader, NoReplyAndRawReader) {
    HTTPResponse none;
    // A response that never got a status carries only its NetError. The JSON reader and the raw
    // reader both report status 0, that error's description, and no body.
    none.error = NetError{NetError::Code::ConnectionLost, NetError::descriptionFor(NetError::Code::ConnectionLost)};
    for (const ReplyOutcome& out : {ReplyReader::json(none), ReplyReader::raw(none)}) {
        EXPECT_FALSE(out.accepted);
        EXPECT_EQ(out.statusCode(), 0);
        EXPECT_EQ(out.errorDescription, "The network connection was lost.");
        EXPECT_FALSE(out.body().has_value());
    }
    // The raw reader keeps the bytes as a data value whatever the media type. On a failing status
    // it still keeps the body and gives the status text.
    ReplyOutcome raw = ReplyReader::raw(reply(200, "text/html", "<p>"));
    EXPECT_TRUE(raw.accepted);
    EXPECT_EQ(raw.object.dataValue().value_or(Bytes{}), (Bytes{'<', 'p', '>'}));
    ReplyOutcome failed = ReplyReader::raw(reply(503, "application/json", "{}"));
    EXPECT_FALSE(failed.accepted);
    EXPECT_EQ(failed.errorDescription, "Request failed: service unavailable (503)");
    ASSERT_TRUE(failed.body().has_value());
}

TEST(HTTPHeaders, NamesAreCaseInsensitiveAndSetReplaces) {
    HTTPHeaders h;
    // add keeps both Set-Cookie entries, and get returns the first one added. set replaces every
    // entry of that name in any case. So the count is 3, then 2 after "SET-cookie" replaces both
    // cookies.
    h.add("Set-Cookie", "a");
    h.add("set-cookie", "b");
    h.set("Content-Type", "text/plain");
    h.set("content-type", "application/json");
    EXPECT_EQ(h.get("CONTENT-TYPE").value_or(""), "application/json");
    EXPECT_EQ(h.get("SET-COOKIE").value_or(""), "a");
    EXPECT_EQ(h.size(), 3u);
    h.set("SET-cookie", "c");
    EXPECT_EQ(h.size(), 2u);
    h.remove("content-TYPE");
    EXPECT_FALSE(h.contains("Content-Type"));
}

TEST(DefaultHeaders, UserAgentAndAcceptLanguage) {
    UserAgentInputs in{"Orvella", "vn.orvella.app", "1.2", "45", "iPhone14,2", "17.1", 3.0};
    EXPECT_EQ(DefaultHeaders::userAgent(in), "Orvella/1.2 (iPhone14,2; iOS 17.1; Scale/3.00)");
    // With the executable name and the short version empty, the bundle identifier and the build
    // number take their places.
    in.executableName.clear();
    in.shortVersion.clear();
    in.screenScale = 2.0;
    EXPECT_EQ(DefaultHeaders::userAgent(in), "vn.orvella.app/45 (iPhone14,2; iOS 17.1; Scale/2.00)");
    // The non-ASCII name is reduced to ASCII with its diacritics dropped.
    in.executableName = "Ứng dụng Orvella";
    EXPECT_EQ(DefaultHeaders::userAgent(in), "Ung dung Orvella/45 (iPhone14,2; iOS 17.1; Scale/2.00)");

    // Each further language lowers q by 0.1. Of eight languages only six are written, ending at
    // q=0.5. An empty list gives an empty string, and headers() then leaves Accept-Language out.
    EXPECT_EQ(DefaultHeaders::acceptLanguage({"vi-VN", "en"}), "vi-VN;q=1, en;q=0.9");
    EXPECT_EQ(DefaultHeaders::acceptLanguage({"a", "b", "c", "d", "e", "f", "g", "h"}),
              "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
    EXPECT_EQ(DefaultHeaders::acceptLanguage({}), "");
    HTTPHeaders h = DefaultHeaders::headers(in, {});
    EXPECT_TRUE(h.contains("user-agent"));
    EXPECT_FALSE(h.contains("Accept-Language"));
}

TEST(HTTPResponse, ParsesContentType) {
    std::string media;
    std::optional<std::string> charset;
    // The media type is lowercased and trimmed. The parameter name matches case-insensitively, the
    // quotes around the value are removed, and other parameters are ignored.
    HTTPResponse::parseContentType("Text/HTML ; Charset=\"UTF-8\"; q=1", media, charset);
    EXPECT_EQ(media, "text/html");
    EXPECT_EQ(charset.value_or(""), "UTF-8");
    // The same charset variable is passed again, so this checks that a type without a charset
    // resets it rather than leaving UTF-8 behind.
    HTTPResponse::parseContentType("application/json", media, charset);
    EXPECT_EQ(media, "application/json");
    EXPECT_FALSE(charset.has_value());
    EXPECT_EQ(HTTPStatus::localizedStringForStatusCode(404), "not found");
    // A code without its own text falls back to its class text, as 418 and 199 do in the
    // ReplyReader table.
    EXPECT_EQ(HTTPStatus::localizedStringForStatusCode(599), "server error");
}
