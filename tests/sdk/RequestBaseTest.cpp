// The request base: activity lines of a call, URL building and the URL check.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/UserDefaults.h"
#include "platform/support/CrashReporter.h"
#include "sdk/SdkTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/Requests/AboutRequest.h"

namespace zephal::testing {
namespace {

using platform::foundation::Value;

using RequestBaseTest = SdkTest;

// A URL passes when its scheme is lowercase http or https and its host holds a separator such as a
// dot, hyphen, underscore or bar. Non-ASCII bytes pass too. A bare word like localhost, other
// schemes, spaces, a query, an empty host or an uppercase scheme fail.
TEST_F(RequestBaseTest, UrlCheckAcceptsWordCharactersWithASeparator) {
    ZephalBaseRequest base;
    struct Case {
        const char* url;
        bool valid;
    };
    const Case cases[] = {
        {"https://example.test/klnx", true},  {"http://127.0.0.1", true},       {"https://a-b_c.d/e", true},
        {"https://host|x", true},             {"https://localhost", false},     {"ftp://example.test", false},
        {"https://exa mple.test", false},     {"https://example.test?a=1", false}, {"https://", false},
        {"HTTPS://example.test", false},      {"https://h\xC3\xA9llo.vn", true},
    };
    for (const auto& c : cases) EXPECT_EQ(base.validateUrl(c.url), c.valid) << c.url;
}

TEST_F(RequestBaseTest, BuiltURLsCollapseEveryDoubleSlashBeforeV1) {
    // Every "//v1" becomes "/v1", not only the first; a URL without a double slash comes back
    // unchanged.
    EXPECT_EQ(ZephalBaseRequest::collapseDoubleSlash("https://h/plq//v1/a//v1/b"), "https://h/plq/v1/a/v1/b");
    EXPECT_EQ(ZephalBaseRequest::collapseDoubleSlash("https://h/plq/v1"), "https://h/plq/v1");
    // A server URL stored with a trailing slash; joined with the path it would give "//v1", which
    // the builder collapses.
    ZephalBaseViewController::saveDataToDefaults(Value("https://h/plq/"), ZEPHAL_SERVERURL);
    EXPECT_EQ(ZephalBaseRequest::urlForPath(ZEPHAL_AUTHENTICATE_USER), "https://h/plq/v1/user/enrol");
    // With no server URL stored, only the relative path is left.
    ZephalBaseViewController::saveDataToDefaults(Value(), ZEPHAL_SERVERURL);
    EXPECT_EQ(ZephalBaseRequest::urlForPath(ZEPHAL_AUTHENTICATE_USER), "/v1/user/enrol");
}

TEST_F(RequestBaseTest, CallLinesOnlyWhileDebugIsOn) {
    auto request = std::make_shared<AboutRequest>();
    auto& log = platform::support::CrashReporter::shared();
    log.clearLog();
    // With debug logging off, starting a call writes nothing.
    request->startRequest(ZP_ABOUT_REQUEST, nullptr, "https://h/v1/about", true);
    EXPECT_TRUE(log.logLines().empty());

    platform::foundation::UserDefaults::standard().setObject(Value(true), ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG);
    request->startRequest(ZP_ABOUT_REQUEST, nullptr, "https://h/v1/about", true);
    request->successRequest(ZP_ABOUT_REQUEST, nullptr, Value("reply"), false);
    request->failRequest(ZP_ABOUT_REQUEST, nullptr, Value("no route"), true);
    auto lines = log.logLines();
    // Five lines: a start writes two (request name, then URL), a success writes one, and a failure
    // writes two (request name, then the error text).
    ASSERT_EQ(lines.size(), 5u);
    const char* expected[][2] = {{"About Request", "Call Started"}, {"https://h/v1/about", "Call Started"},
                                 {"About Request", "Call Success"}, {"About Request", "Call Failure"},
                                 {"no route", "Call Failure"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line also names the request class.
        EXPECT_NE(lines[i].find("AboutRequest"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(expected[i][0]), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(expected[i][1]), std::string::npos) << lines[i];
    }
}

}  // namespace
}  // namespace zephal::testing
