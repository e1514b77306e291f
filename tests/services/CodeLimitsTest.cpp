// The limits of a user's one-time codes on the remote-authorisation stand-in: a client that knows
// the SDK's credentials cannot guess a user's code by enrolling again and again. Codes sent and
// wrong codes tried are bounded per user across enrolments; past either bound nothing is sent or
// checked, not even the right code, until the cool-off ends, and the refusal says for how long.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ServiceFixture.h"

using nlohmann::json;
using services::remote_auth::OneTimeCodes;
using namespace services_test;

namespace {

// The refusal of a cool-off, read as the SDK reads it: the status and "error_description".
void expectCoolOff(long status, const json& body, const std::string& minutes) {
    EXPECT_EQ(status, 429);
    EXPECT_EQ(body.value("error", ""), "too_many_attempts");
    EXPECT_EQ(body.value("error_description", ""),
              "Too many one-time codes were asked for or wrong ones tried; try again in " + minutes);
}

}  // namespace

class CodeLimitsTest : public ServiceTest {
protected:
    // The three checks of codes; `right` picks the right code or a wrong one.
    struct Check {
        const char* name;
        std::string user;
        bool olderEnrolment;  // the password grant checks the codes of the older enrolment
        std::function<Reply(const OneTimeCodes&, bool right)> send;
    };
    std::vector<Check> checks() {
        return {
            {"one-time codes", "alice", false,
             [this](const OneTimeCodes& c, bool right) {
                 json body{{"user_id", "alice"},
                           {"otp_info", {{{"otp_type", "SMS_OTP"}, {"otp", right ? c.sms : wrongCode(c.sms)}},
                                         {{"otp_type", "EMAIL_OTP"}, {"otp", c.email}}}}};
                 return call("POST", "/v1/authentication/otp/verify", clientToken(), body.dump());
             }},
            {"QR code", "bob", false,
             [this](const OneTimeCodes& c, bool right) {
                 json body{{"user_id", "bob"}, {"qr_code", right ? c.qrCode : c.qrCode + "x"}};
                 return call("POST", "/v1/authentication/qrcode", clientToken(), body.dump());
             }},
            {"password grant", "alice", true,
             [this](const OneTimeCodes& c, bool right) {
                 return grant({{"grant_type", "password"}, {"username", "alice"},
                               {"password", c.email + ":" + (right ? c.sms : wrongCode(c.sms))},
                               {"client_id", kHostClientId}, {"client_secret", kHostSecret}});
             }},
        };
    }
    Reply enrol(const std::string& user) {
        return call("POST", "/v1/user/enrol", clientToken(), json{{"user_id", user}}.dump());
    }
};

// The attack as it was found: enrol, guess a few times (fewer than spend the code), enrol again.
// The tenth wrong guess, across codes, ends it: the right code of the moment is refused, new
// codes are neither sent nor checked for the 15 minutes stated, and then the user gets in again.
TEST_F(CodeLimitsTest, AnAttackerWhoReEnrolsAndGuessesGetsNowhere) {
    for (const auto& check : checks()) {
        SCOPED_TRACE(check.name);
        env.advance(3600);  // past the windows and cool-offs of the case before
        service->setAnnounceAuthenticationMethods(!check.olderEnrolment);
        OneTimeCodes codes;
        int wrong = 0;
        Reply last;
        for (int enrolment = 0; enrolment < 3 && wrong < 10; ++enrolment) {
            ASSERT_EQ(enrol(check.user).status, 200);
            codes = *service->oneTimeCodes(check.user);
            for (int guess = 0; guess < 4 && wrong < 10; ++guess, ++wrong) last = check.send(codes, false);
        }
        ASSERT_EQ(wrong, 10);
        // The guess that reached the bound already says so, and spent the codes.
        expectCoolOff(last.status, last.body, "15 minutes");
        EXPECT_FALSE(service->oneTimeCodes(check.user).has_value());

        // Even the right code is refused, from a code given to the user out of band as well.
        service->setOneTimeCodes(check.user, codes);
        Reply right = check.send(codes, true);
        expectCoolOff(right.status, right.body, "15 minutes");
        Reply again = enrol(check.user);
        expectCoolOff(again.status, again.body, "15 minutes");
        EXPECT_EQ(again.response.headers.get("Retry-After").value_or(""), "900");

        env.advance(14 * 60 + 30);
        again = enrol(check.user);
        expectCoolOff(again.status, again.body, "1 minute");
        EXPECT_EQ(check.send(codes, true).status, 429);

        // The cool-off ends as stated: codes are sent and the right one is accepted.
        env.advance(31);
        ASSERT_EQ(enrol(check.user).status, 200);
        Reply accepted = check.send(*service->oneTimeCodes(check.user), true);
        EXPECT_EQ(accepted.status, 200);
        EXPECT_FALSE(accepted.body.value("access_token", "").empty());
    }
}

// Asking for codes is bounded too: five enrolments in 15 minutes, then the sixth starts the
// cool-off, spends the codes sent and stops their checks as well.
TEST_F(CodeLimitsTest, AUserGetsAtMostFiveCodesInTheWindow) {
    for (const auto& check : checks()) {
        SCOPED_TRACE(check.name);
        env.advance(3600);
        service->setAnnounceAuthenticationMethods(!check.olderEnrolment);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(enrol(check.user).status, 200) << i;
            env.advance(60);
        }
        OneTimeCodes sent = *service->oneTimeCodes(check.user);
        const auto messages = service->sentMessages(check.user).size();
        Reply sixth = enrol(check.user);
        expectCoolOff(sixth.status, sixth.body, "15 minutes");
        EXPECT_EQ(service->sentMessages(check.user).size(), messages) << "nothing sent";
        Reply right = check.send(sent, true);
        expectCoolOff(right.status, right.body, "15 minutes");

        env.advance(900);
        ASSERT_EQ(enrol(check.user).status, 200);
        EXPECT_EQ(check.send(*service->oneTimeCodes(check.user), true).status, 200);
    }
    // Enrolments that spread out are never refused: the window slides.
    for (int i = 0; i < 12; ++i) {
        env.advance(181);
        EXPECT_EQ(enrol("alice").status, 200) << i;
    }
}

// Another user is not touched by one user's cool-off, and the limits are settings.
TEST_F(CodeLimitsTest, TheLimitsArePerUserAndConfigured) {
    restartWith(R"({"max_codes_per_window": 2, "max_wrong_codes_per_window": 3, "code_window_seconds": 100,
                    "code_cool_off_seconds": 200})");
    ASSERT_EQ(enrol("alice").status, 200);
    ASSERT_EQ(enrol("alice").status, 200);
    Reply refused = enrol("alice");
    expectCoolOff(refused.status, refused.body, "4 minutes");
    EXPECT_EQ(enrol("bob").status, 200);
    env.advance(200);
    ASSERT_EQ(enrol("alice").status, 200);
    OneTimeCodes codes = *service->oneTimeCodes("alice");
    const Check otp = checks()[0];
    EXPECT_EQ(otp.send(codes, false).status, 400);
    EXPECT_EQ(otp.send(codes, false).status, 400);
    Reply third = otp.send(codes, false);
    expectCoolOff(third.status, third.body, "4 minutes");
}
