// Reply classification, the error records and the Bearer header.
#include <gtest/gtest.h>

#include "Orvella_IOS/Services/Network/BaseAPIFetcher.h"
#include "Orvella_IOS/Services/Network/EmptyAPI.h"
#include "Orvella_IOS/Services/Network/NimbrelAPIResponse.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "app/AppTestSupport.h"
#include "platform/foundation/Settings.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

namespace orvella::testing {
namespace {

using platform::foundation::Bytes;
using platform::foundation::Value;

// The hotline number set here is the one embedded in kHotline, the description of every code-05
// failure.
class ResponseHandlingTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        platform::foundation::Settings::shared().set("account.hotline", Value("1900 1234"));
    }
};

// The response is built with only its status code set, because the cases vary nothing else.
platform::net::HTTPResponse status(long code) {
    platform::net::HTTPResponse r;
    r.statusCode = code;
    return r;
}

const std::string kHotline = "An error has occurred, please call 1900 1234 for assistance.";
// kBusyText is the description that goes with code "06", given whenever the transport reports an
// error or no response arrives.
const std::string kBusyText = "Hệ thống bận, xin vui lòng thử lại sau!";

// Each case feeds handleResponse one outcome of a data task and expects exactly one callback,
// whether success or failure.
TEST_F(ResponseHandlingTest, OutcomesOfADataTaskBecomeExactlyOneResult) {
    using O = std::optional<std::string>;
    struct Case {
        const char* name;
        bool error;
        std::optional<long> response;  // the HTTP status, absent: no response
        std::optional<std::string> body;
        bool nimbrel;
        // Expected: success with the unchanged bytes, or this triple.
        bool success;
        // These three are the expected error triple and are left empty for successful cases.
        O type, code, description;
    };
    const O none;
    // Read case by case: an error or a missing response gives Response/06 even when a body is
    // present. An object whose errorCode is "00" or absent succeeds, whatever the status: 500 with
    // "00" succeeds. The exception is a non-2xx status with no errorCode, which fails with 05. Any
    // other code yields the server's own triple, and null or absent members stay absent.
    // Undecodable bodies, arrays and non-text codes give 05 with the hotline text. With the
    // Nimbrel flag set, "error" and "error_description" are read instead, under type "Nimbrel",
    // and errorCode is ignored.
    const Case cases[] = {
        {"transport error without a response", true, std::nullopt, std::nullopt, false, false, "Response", "06", kBusyText},
        {"transport error with a response: reported once", true, 200, R"({"errorCode":"00"})", false, false, "Response", "06", kBusyText},
        {"neither an error nor a response", false, std::nullopt, std::nullopt, false, false, "Response", "06", kBusyText},
        {"the triple says 00", false, 200, R"({"type":"SUCCESS","errorCode":"00","description":"ok","x":1})", false, true, none, none, none},
        {"an object without errorCode", false, 200, R"({"type":"SUCCESS"})", false, true, none, none, none},
        {"the empty object", false, 200, "{}", false, true, none, none, none},
        {"another error code, absent members stay absent", false, 200, R"({"errorCode":"02","description":"sai"})", false, false, none, "02", "sai"},
        {"a 2xx with an error code", false, 201, R"({"type":"ERROR","errorCode":"04","description":"d"})", false, false, "ERROR", "04", "d"},
        {"null members", false, 200, R"({"type":null,"errorCode":"09","description":null})", false, false, none, "09", none},
        {"an empty body", false, 200, "", false, false, "Response", "05", kHotline},
        {"not JSON", false, 200, "<html>", false, false, "Response", "05", kHotline},
        {"a JSON array", false, 200, "[1,2]", false, false, "Response", "05", kHotline},
        {"an error code that is not a text", false, 200, R"({"errorCode":7})", false, false, "Response", "05", kHotline},
        {"a response without data", false, 200, std::nullopt, false, false, "Response", "05", "Response returned with no data to decode."},
        {"status 500 whose body says 00", false, 500, R"({"errorCode":"00"})", false, true, none, none, none},
        {"status 500 with the empty object", false, 500, "{}", false, false, "Response", "05", kHotline},
        {"status 404 with an object without errorCode", false, 404, R"({"type":"x"})", false, false, "Response", "05", kHotline},
        {"status 500 with the server's triple", false, 500, R"({"type":"ERROR","errorCode":"99","description":"x"})", false, false, "ERROR", "99", "x"},
        {"remote-authorisation error", false, 401, R"({"error":"invalid_token","error_description":"expired"})", true, false, "Nimbrel", "invalid_token", "expired"},
        {"remote-authorisation error 00", false, 200, R"({"error":"00"})", true, true, none, none, none},
        {"remote-authorisation success without error", false, 200, R"({"status":"REGISTERED"})", true, true, none, none, none},
        {"remote-authorisation 401 with the empty object", false, 401, "{}", true, false, "Response", "05", kHotline},
        {"remote-authorisation array", false, 200, "[]", true, false, "Response", "05", kHotline},
        {"the account triple read as a remote-authorisation reply", false, 200, R"({"errorCode":"02"})", true, true, none, none, none},
    };
    // A single fetcher serves every case in the table.
    auto fetcher = std::make_shared<BaseAPIFetcher>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Bytes> data;
        if (c.body) data = bytes(*c.body);
        std::optional<platform::net::HTTPResponse> response;
        if (c.response) response = status(*c.response);
        std::vector<BaseAPIFetcher::DataResult> outcomes;
        // The text "lost" only marks that a transport error occurred; it appears in no expected
        // triple.
        fetcher->handleResponse(data, response, c.error ? std::optional<std::string>("lost") : std::nullopt, c.nimbrel,
                                [&](const BaseAPIFetcher::DataResult& r) { outcomes.push_back(r); });
        // Only one outcome is allowed, including the case with both an error and a response.
        ASSERT_EQ(outcomes.size(), 1u);
        if (c.success) {
            ASSERT_TRUE(outcomes[0].isSuccess()) << outcomes[0].error().description.value_or("");
            // On success the data is passed on byte for byte, with any extra members such as "x":1
            // included.
            EXPECT_EQ(outcomes[0].value(), *data);
        } else {
            ASSERT_TRUE(outcomes[0].isFailure());
            EXPECT_EQ(outcomes[0].error().type, c.type);
            EXPECT_EQ(outcomes[0].error().errorCode, c.code);
            EXPECT_EQ(outcomes[0].error().description, c.description);
        }
    }
}

TEST_F(ResponseHandlingTest, ErrorRecordsDecodeAndEncode) {
    // Decoding ignores unknown members like "other" and treats a null errorCode as absent.
    auto triple = OrvellaAPIResponse::decode(bytes(R"({"type":"T","errorCode":null,"other":[1]})"));
    ASSERT_TRUE(triple);
    EXPECT_EQ(triple->type, "T");
    EXPECT_FALSE(triple->errorCode);
    // A description that is not text, here an object, makes the whole decode fail.
    EXPECT_FALSE(OrvellaAPIResponse::decode(bytes(R"({"description":{}})")));
    // Encoding writes only what is present.
    EXPECT_EQ(OrvellaAPIResponse(std::nullopt, "05", "d").encoded(), (Value{{"errorCode", Value("05")}, {"description", Value("d")}}));

    // The Nimbrel record maps "error" to errorCode and "error_description" to description; a
    // numeric error makes it fail.
    auto nimbrel = NimbrelAPIResponse::decode(bytes(R"({"error":"e","error_description":"d"})"));
    ASSERT_TRUE(nimbrel);
    EXPECT_EQ(nimbrel->errorCode, "e");
    EXPECT_EQ(nimbrel->description, "d");
    EXPECT_FALSE(NimbrelAPIResponse::decode(bytes(R"({"error":1})")));
    // EmptyAPI accepts any JSON object, rejects arrays and non-JSON, and encodes to the empty
    // dictionary.
    EXPECT_TRUE(EmptyAPI::decode(bytes(R"({"anything":[1,{}]})")));
    EXPECT_FALSE(EmptyAPI::decode(bytes("[]")));
    EXPECT_FALSE(EmptyAPI::decode(bytes("nope")));
    EXPECT_EQ(EmptyAPI().encoded(), Value(platform::foundation::Dictionary{}));
}

TEST_F(ResponseHandlingTest, BearerHeaderCarriesTheSdkTokenOfTheAppsUser) {
    auto fetcher = std::make_shared<BaseAPIFetcher>();
    // No user id: "Bearer " alone, and the SDK's current user is cleared.
    auto headers = fetcher->bearerHeaders();
    // There is always exactly one header; with no user its value keeps a trailing space, which the
    // PushToken test shows is dropped on the wire.
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers.at("Authorization"), "Bearer ");

    // A user with a stored token.
    auto session = zephal::ZephalSDKSingleton::sharedInstance();
    zephal::ZephalBaseViewController::saveDataToDefaults(Value("alice"), "zephal_UserId");
    session->handleLoginResponseObject(Value{{"access_token", Value("tok-A")}, {"refresh_token", Value("ref-A")},
                                            {"expires_in", Value(3600)}, {"token_type", Value("Bearer")}});
    session->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("device-1", "{}");
    // The SDK's user id is cleared here, so the next check shows that bearerHeaders itself writes
    // the app's user id ("alice") back into the SDK defaults.
    zephal::ZephalBaseViewController::saveDataToDefaults(Value(), "zephal_UserId");

    AppPreferences::shared().setUserId("alice");
    EXPECT_EQ(fetcher->bearerHeaders().at("Authorization"), "Bearer tok-A");
    EXPECT_EQ(zephal::ZephalBaseViewController::getDataFromDefaults("zephal_UserId"), Value("alice"));
    // A user the SDK holds nothing for.
    AppPreferences::shared().setUserId("bob");
    // Bob has no stored entry in the SDK, so the header falls back to "Bearer " alone.
    EXPECT_EQ(fetcher->bearerHeaders().at("Authorization"), "Bearer ");
}

}  // namespace
}  // namespace orvella::testing
