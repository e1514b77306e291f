// The enrolment's choice of the authentication type and the values it keeps, from replies given
// directly and from the stand-in service.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/JSONSerialization.h"
#include "sdk/HttpServiceFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"

namespace zephal::testing {
namespace {

// Parses a reply text into the value that processOnOtpGenerationResponse is given, reaching it
// through value().
Value enrolmentJson(const char* text) { return platform::foundation::JSONSerialization::JSONObjectWithData(text).value(); }

class EnrolmentTest : public HttpServiceTest {
protected:
    // Reads what the enrolment stored under a defaults key. An entry that was removed compares
    // equal to Value::fromOptional(std::nullopt).
    static Value stored(const char* key) { return ZephalBaseViewController::getDataFromDefaults(key); }
};

TEST_F(EnrolmentTest, TypeAndDestinationsFromTheReply) {
    struct Case {
        const char* name;
        bool announced;  // the "authentication_methods" flag
        const char* reply;
        std::optional<std::string> type;
        std::optional<std::string> email;  // absent: removed
        std::optional<std::string> phone;
    };
    // Both values are saved before every case, so a case that leaves a destination alone expects
    // these old values back.
    const std::optional<std::string> oldEmail = "old@example.test", oldPhone = "+84 000";
    // When announced is false, auth_type is ignored: the type is AUTH_TYPE_OLD, and user_email and
    // user_phone overwrite the stored values, or remove them when absent. With two otp_info
    // entries the type is SMS_EMAIL_OTP. "e-mail then SMS" stores both destinations, while "two
    // SMS codes" keeps only the last SMS one, +3. Three entries give no type.
    const Case cases[] = {
        {"older server", false, R"({"auth_type":"QR_CODE","user_email":"e@x","user_phone":"+1"})", "AUTH_TYPE_OLD", "e@x", "+1"},
        {"older server, nothing given", false, R"({})", "AUTH_TYPE_OLD", std::nullopt, std::nullopt},
        {"QR in lower case", true, R"({"auth_type":"qr_code"})", "QR_CODE", oldEmail, oldPhone},
        {"no authentication", true, R"({"auth_type":"NO_AUTHENTICATION"})", "NO_AUTHENTICATION", oldEmail, oldPhone},
        {"one e-mail code", true, R"({"auth_type":"OTP","otp_info":[{"otp_type":"EMAIL_OTP","sent_to":"a@b"}]})",
         "EMAIL_OTP", "a@b", oldPhone},
        {"one SMS code", true, R"({"auth_type":"otp","otp_info":[{"otp_type":"sms_otp","sent_to":"+2"}]})", "SMS_OTP",
         oldEmail, "+2"},
        {"SMS code without destination", true, R"({"auth_type":"OTP","otp_info":[{"otp_type":"SMS_OTP"}]})", "SMS_OTP",
         oldEmail, std::nullopt},
        {"e-mail then SMS", true,
         R"({"auth_type":"OTP","otp_info":[{"otp_type":"EMAIL_OTP","sent_to":"a@b"},{"otp_type":"SMS_OTP","sent_to":"+2"}]})",
         "SMS_EMAIL_OTP", "a@b", "+2"},
        {"two SMS codes", true,
         R"({"auth_type":"OTP","otp_info":[{"otp_type":"SMS_OTP","sent_to":"+2"},{"otp_type":"SMS_OTP","sent_to":"+3"}]})",
         "SMS_EMAIL_OTP", oldEmail, "+3"},
        {"three codes", true,
         R"({"auth_type":"OTP","otp_info":[{"otp_type":"SMS_OTP"},{"otp_type":"SMS_OTP"},{"otp_type":"EMAIL_OTP"}]})",
         std::nullopt, oldEmail, oldPhone},
        {"unknown code kind", true, R"({"auth_type":"OTP","otp_info":[{"otp_type":"PUSH_OTP","sent_to":"x"}]})",
         std::nullopt, oldEmail, oldPhone},
        {"unknown type", true, R"({"auth_type":"FACE"})", std::nullopt, oldEmail, oldPhone},
        {"no type", true, R"({"otp_info":[]})", std::nullopt, oldEmail, oldPhone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZephalBaseViewController::saveDataToDefaults(Value(*oldEmail), ZEPHAL_EMAILADDRESS);
        ZephalBaseViewController::saveDataToDefaults(Value(*oldPhone), ZEPHAL_MOBILENUMBER);
        // The setIsServerVersionNotCompatible flag comes from the case's announced field.
        session()->setIsServerVersionNotCompatible(c.announced);
        // A fresh request for every case, so no selected type carries over from the previous case.
        auto request = std::make_shared<OtpGenerationRequest>();
        request->processOnOtpGenerationResponse(enrolmentJson(c.reply));
        // nullopt means no type was chosen. That is the expectation for three codes, an unknown
        // code kind, and an unknown or missing auth_type.
        EXPECT_EQ(request->selectedAuth_Type(), c.type);
        EXPECT_EQ(stored(ZEPHAL_EMAILADDRESS), Value::fromOptional(c.email));
        EXPECT_EQ(stored(ZEPHAL_MOBILENUMBER), Value::fromOptional(c.phone));
    }
}

TEST_F(EnrolmentTest, NoAuthenticationHandsTheTokensToTheSession) {
    session()->setIsServerVersionNotCompatible(true);
    auto request = std::make_shared<OtpGenerationRequest>();
    request->processOnOtpGenerationResponse(
        enrolmentJson(R"({"auth_type":"NO_AUTHENTICATION","token_info":{"access_token":"acc-1","refresh_token":"ref-1","expires_in":600}})"));
    // NO_AUTHENTICATION passes the access and refresh tokens from token_info straight to the
    // session.
    EXPECT_EQ(request->selectedAuth_Type(), std::optional<std::string>("NO_AUTHENTICATION"));
    EXPECT_EQ(session()->access_Token(), std::optional<std::string>("acc-1"));
    EXPECT_EQ(session()->refresh_token(), std::optional<std::string>("ref-1"));
}

TEST_F(EnrolmentTest, AgainstTheServiceWithAndWithoutAnnouncedMethods) {
    // The enrolment call to the service needs the stored client token first.
    storeClientToken();
    auto recorder = std::make_shared<Recorder>();
    // Each enrolment clears the recorder, waits for its callback and returns only the first one,
    // or an empty Callback if none arrived.
    auto enrol = [&](const std::string& user) {
        recorder->calls.clear();
        auto request = std::make_shared<OtpGenerationRequest>();
        request->setDelegate(recorder);
        request->createOtpGenerationRequest(user, nullptr);
        EXPECT_TRUE(waitForCalls(*recorder));
        return recorder->calls.empty() ? Callback{} : recorder->calls[0];
    };

    Callback announced = enrol("alice");
    EXPECT_EQ(announced.status.integerValue(), 200);
    // For alice the service announces both an e-mail code and an SMS code, so the type is
    // SMS_EMAIL_OTP and both destinations are stored.
    EXPECT_EQ(announced.extra, Value("SMS_EMAIL_OTP"));
    EXPECT_EQ(stored(ZEPHAL_MOBILENUMBER), Value("+84 900 000 001"));
    EXPECT_EQ(stored(ZEPHAL_EMAILADDRESS), Value("alice@example.test"));

    // The e-mail is blanked first, so its reappearance shows that it came from this reply's
    // user_email.
    service->setAnnounceAuthenticationMethods(false);
    ZephalBaseViewController::saveDataToDefaults(Value(), ZEPHAL_EMAILADDRESS);
    Callback older = enrol("alice");
    EXPECT_EQ(older.extra, Value("AUTH_TYPE_OLD"));
    EXPECT_EQ(stored(ZEPHAL_EMAILADDRESS), Value("alice@example.test"));

    service->setAnnounceAuthenticationMethods(true);
    Callback quick = enrol("carol");
    EXPECT_EQ(quick.extra, Value("NO_AUTHENTICATION"));
    // The session's access token must equal the one carried in the reply's token_info.
    EXPECT_EQ(session()->access_Token(), quick.response.get("token_info").get("access_token").stringValue());

    // An unknown user gives status 404, the reply text as the response, and an empty extra in
    // place of a type.
    Callback unknown = enrol("mallory");
    EXPECT_EQ(unknown.status.integerValue(), 404);
    EXPECT_EQ(unknown.response, Value("The user is not known"));
    EXPECT_EQ(unknown.extra, Value(""));
}

}  // namespace
}  // namespace zephal::testing
