// The one-time-code screen on the stand-in service, opened the way a host opens the SDK: the
// panel each enrolment reply brings, typing, the error bubble, the codes the service receives,
// and the ways back to the host.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <sstream>
#include <string>

#include "platform/device/DeviceProfile.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/support/Reachability.h"
#include "platform/support/TooltipBubbleView.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Text.h"
#include "sdk/OneTimeCodeSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"
#include "support/StandIns.h"

namespace zephal::testing {
namespace {

using namespace platform::ui;
using Bubble = platform::support::TooltipBubbleView;

// The field of a form body ("a=1&b=2"), decoded.
std::string decodedFormField(const std::string& body, const std::string& name) {
    // Splits the body on '&' and decodes the value of the first pair whose name matches exactly;
    // pairs with no '=' are skipped.
    std::istringstream in(body);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        auto eq = pair.find('=');
        if (eq == std::string::npos || pair.substr(0, eq) != name) continue;
        std::string out;
        const std::string value = pair.substr(eq + 1);
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Form decoding turns '+' into a space and "%XX" into the byte with hex value XX, for
            // example "a%3Ab" becomes "a:b"; the index then skips both hex digits.
            if (value[i] == '+') out.push_back(' ');
            else if (value[i] == '%' && i + 2 < value.size()) {
                out.push_back(static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else out.push_back(value[i]);
        }
        return out;
    }
    // A marker that no real expected value equals, so a missing field fails the comparison
    // visibly.
    return "<absent>";
}

// An enrolment reply of a service that announces its methods.
ra::ScriptedReply announcedEnrolment(const std::string& body) {
    // Adds the authentication_methods header to a 200 reply with the given body; every scripted
    // enrolment row uses it, and all of those rows leave announced true.
    auto reply = ra::ScriptedReply::withStatus(200, body);
    reply.headers.emplace_back("authentication_methods", "true");
    return reply;
}

class OneTimeCodeScreen : public OneTimeCodeTest {
protected:
    void TearDown() override {
        // The random source is static on the bubble class, and a test's lambda captures a local
        // deque by reference, so it is cleared before the base teardown runs.
        Bubble::setRandomChoiceSource(nullptr);
        OneTimeCodeTest::TearDown();
    }

    // The first field is the SMS-named one and the second the e-mail-named one, even when the
    // first field holds an e-mail code (see the EmailCodeInTheFirstField row).
    std::shared_ptr<TextField> first() const { return otp()->textField_SmsOtp(); }
    std::shared_ptr<TextField> second() const { return otp()->textField_EmailOtp(); }
    // Null-checks the screen and panel so that rows ending on the scanner, the pending list or
    // nothing can still ask.
    bool panelShown() const { return otp() && otp()->view_Main_Otp() && !otp()->view_Main_Otp()->isHidden(); }

    // A person clears the field and types the text into it.
    void retype(const std::shared_ptr<TextField>& field, const std::string& text) {
        // Replacing the whole text, measured in UTF-16 units by utf16Length, with nothing makes
        // the typed text stand alone rather than join what was there.
        if (!field->text().empty()) {
            ASSERT_TRUE(TestDriver::replaceText(field, Range{0, Text::utf16Length(field->text())}, ""));
        }
        auto typed = TestDriver::typeText(field, text);
        // Every grapheme must be accepted; if one is refused, the outcome text explains why.
        ASSERT_EQ(typed.accepted, Text::graphemeCount(text)) << typed.outcome;
    }

    // A person enters the codes: the first field has the focus; for the second field the person
    // waits until the bubble that starting it brings has gone by itself.
    void enterCodes(const std::string& firstCode, const std::optional<std::string>& secondCode = std::nullopt) {
        retype(first(), firstCode);
        // One-field screens pass no second code, so typing stops at the first field.
        if (!secondCode) return;
        retype(second(), *secondCode);
        env.advance(ZephalOTPViewController::kBubbleInterval);
    }

    void tapVerify() {
        // landed demands that the tap reach Verify itself; a covered or disabled button fails the
        // assertion.
        ASSERT_TRUE(landed(TestDriver::tap(otp()->btn_VerifyOtp())));
    }

    // A tap at the middle of the view, wherever the touch lands.
    static TouchOutcome tapOnTopOf(const std::shared_ptr<View>& view) {
        // The centre is converted to window coordinates and tapped there, so the touch goes to
        // whatever lies on top, such as the bubble's catcher.
        const Rect b = view->bounds();
        return TestDriver::tapAt(view->convertPointToWindow({b.midX(), b.midY()}));
    }
};

// ---- The panel of each enrolment reply ----------------------------------------------------------------

enum class Shows { OneField, TwoFields, Scanner, Pending, Nothing };

// One case of the enrolment suite. name also becomes the test-name suffix, and announced false
// switches the service to the older check. scriptedReply replaces the enrolment reply, and note
// and firstPlaceholder are checked only for rows that show the code panel.
struct EnrolmentRow {
    const char* name;
    const char* user;
    bool announced = true;
    std::optional<std::string> scriptedReply{};
    Shows shows = Shows::Nothing;
    const char* note = "";
    const char* firstPlaceholder = "";
};

// Lets gtest print a row by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const EnrolmentRow& row) { return out << row.name; }

class EnrolmentReplies : public OneTimeCodeScreen, public ::testing::WithParamInterface<EnrolmentRow> {};

TEST_P(EnrolmentReplies, ChooseWhatTheScreenShows) {
    const EnrolmentRow& row = GetParam();
    // The mode and script are set before opening because the enrolment is sent while the screen
    // opens.
    if (!row.announced) service->setAnnounceAuthenticationMethods(false);
    if (row.scriptedReply) service->script(ra::Endpoint::Enrol, announcedEnrolment(*row.scriptedReply));
    // Pending rows use openUntilPendingScreen, which must report that the pending screen was
    // reached; the other rows only open.
    if (row.shows == Shows::Pending) ASSERT_TRUE(openUntilPendingScreen(row.user));
    else open(row.user);

    ASSERT_NE(otp(), nullptr);
    // Each opening sends exactly one enrolment, carrying the user id in its JSON body.
    ASSERT_EQ(recorded(ra::Endpoint::Enrol).size(), 1u);
    EXPECT_EQ(jsonOf(recorded(ra::Endpoint::Enrol)[0].body).get("user_id"), Value(row.user));
    EXPECT_EQ(NavigationBar::appearance().barTintColor, ZephalManager::getLevelOneColor()) << "set app-wide on load";
    // Skipped for pending rows, which end on another screen.
    if (row.shows != Shows::Pending) {
        EXPECT_FALSE(session()->progressHud()->isShown());
        EXPECT_TRUE(host->nav->isNavigationBarHidden());
    }

    // Only the one-field and two-field rows show the code panel; scanner, pending and nothing rows
    // must leave it hidden or missing.
    const bool codes = row.shows == Shows::OneField || row.shows == Shows::TwoFields;
    EXPECT_EQ(panelShown(), codes);
    EXPECT_EQ(scanner() != nullptr, row.shows == Shows::Scanner);
    auto pending = onStack<ZPPendingAuthRequestListController>();
    EXPECT_EQ(pending != nullptr, row.shows == Shows::Pending);
    if (pending) {
        EXPECT_EQ(pending->delegate(), entry()) << "the entry screen hears the outcome";
        EXPECT_TRUE(session()->access_Token().has_value()) << "the enrolment's tokens were kept";
    }
    if (scanner()) {
        EXPECT_EQ(scanner()->modalPresentationStyle(), ModalPresentationStyle::OverFullScreen);
        EXPECT_EQ(scanner()->titleLabel()->text(), "SCAN QR CODE");
        EXPECT_EQ(scanner()->QRCodeInfoMessageLabel()->text(), text("ZEPHAL_QR_CODE_INFO_MESSAGE"));
        EXPECT_TRUE(platform::support::SystemLog::shared().contains("Privacy Note Presented Successfully"));
    }
    // Rows without a code panel have nothing more to check.
    if (!codes) return;

    auto screen = otp();
    const bool two = row.shows == Shows::TwoFields;
    auto panel = screen->view_Main_Otp();
    // The panel height follows the number of fields, and the height constraint's constant must
    // agree with the frame.
    const double height = two ? ZephalOTPViewController::kTwoFieldsPanelHeight : ZephalOTPViewController::kOneFieldPanelHeight;
    EXPECT_EQ(panel->frame().height(), height);
    EXPECT_EQ(screen->mainOtpView_HeightConstraint()->constant(), height);
    // The SMS field's container sits at y 120 with two fields and at y 100 with one.
    EXPECT_EQ(screen->mainView_textField_SmsOtp()->frame().y(), two ? 120 : 100);
    EXPECT_EQ(screen->btn_VerifyOtp()->frameInWindow().maxY(), panel->frameInWindow().maxY()) << "buttons along the bottom edge";
    EXPECT_EQ(panel->layer().cornerRadius, 5);
    EXPECT_EQ(screen->mainView_textField_EmailOtp()->isHidden(), !two);
    EXPECT_EQ(screen->lbl_Seprator_Line()->isHidden(), !two);
    EXPECT_EQ(screen->label_Otp_DescriptionMessage()->text(), row.note);
    EXPECT_EQ(first()->placeholder(), row.firstPlaceholder);
    if (two) { EXPECT_EQ(second()->placeholder(), "E-mail code"); }
    // With one field the hidden second field must refuse input.
    if (!two) { EXPECT_FALSE(TestDriver::typeText(second(), "1").accepted) << "the second field takes no input"; }
    EXPECT_EQ(screen->label_Title()->text(), "VERIFICATION");
    EXPECT_EQ(screen->btn_ResendOtp()->currentTitle(), "Resend code");
    EXPECT_EQ(screen->btn_CancelOtp()->currentTitle(), "CANCEL");
    EXPECT_EQ(screen->btn_VerifyOtp()->currentTitle(), "VERIFY");
    EXPECT_EQ(screen->btn_ResendOtp()->titleEdgeInsets().left, ZephalOTPViewController::kResendInset);
    EXPECT_TRUE(first()->isFirstResponder());

    // Resend waits five seconds on the virtual clock, drawn in the disabled grey meanwhile.
    EXPECT_FALSE(screen->btn_ResendOtp()->isEnabled());
    // While the wait lasts, Resend is disabled, drawn in the secondary text colour and ignores
    // taps; it turns on only when a full 5.0 seconds have passed, not at 4.9.
    EXPECT_EQ(screen->btn_ResendOtp()->titleLabel()->textColor(), ZephalNibLayout::secondaryTextColor());
    EXPECT_FALSE(TestDriver::tap(screen->btn_ResendOtp()));
    env.advance(4.9);
    EXPECT_FALSE(screen->btn_ResendOtp()->isEnabled());
    env.advance(0.1);
    EXPECT_TRUE(screen->btn_ResendOtp()->isEnabled());
    EXPECT_NE(screen->btn_ResendOtp()->titleLabel()->textColor(), ZephalNibLayout::secondaryTextColor());
    // The only recorded host call is the onSuccess of the log-in made while opening.
    EXPECT_TRUE(listener->calls.size() == 1 && listener->calls[0].name == "onSuccess") << "the screen reports nothing itself";
}

const EnrolmentRow kEnrolmentRows[] = {
    {"SmsCode", "sam", true, {}, Shows::OneField, "Enter the one-time code sent to your mobile number *************78.",
     "SMS code"},
    {"EmailCodeInTheFirstField", "erin", true, {}, Shows::OneField,
     "Enter the one-time code sent to your e-mail address er*********@example.test.", "E-mail code"},
    {"SmsAndEmailCodes", "alice", true, {}, Shows::TwoFields,
     "Enter the one-time codes sent to your mobile number *************01 and to your e-mail address al***@example.test",
     "SMS code"},
    {"OlderTwoCodeCheck", "alice", false, {}, Shows::TwoFields,
     "Enter the one-time codes sent to your mobile number *************01 and to your e-mail address al***@example.test",
     "SMS code"},
    {"TypesIgnoreCase", "sam", true,
     std::string(R"({"auth_type":"otp","otp_info":[{"otp_type":"sms_otp","sent_to":"0987654321"}]})"), Shows::OneField,
     "Enter the one-time code sent to your mobile number ********21.", "SMS code"},
    {"QrCode", "bob", true, {}, Shows::Scanner},
    {"NoSecondFactor", "carol", true, {}, Shows::Pending},
    {"UnknownTypeShowsNothing", "sam", true, std::string(R"({"auth_type":"FINGERPRINT"})"), Shows::Nothing},
};

// Each row's name becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(OneTimeCodeScreen, EnrolmentReplies, ::testing::ValuesIn(kEnrolmentRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Typing ----------------------------------------------------------------------------------------------

TEST_F(OneTimeCodeScreen, TypingGroupsTheCodeInThrees) {
    open("alice");
    ASSERT_TRUE(panelShown());
    struct Case { const char* typed; const char* shown; };
    // A dash goes after every third non-dash character, so "1234567890" shows as 123-456-789-0.
    // Typed dashes are not doubled, and letters count like digits ("ab1c2d" shows as ab1-c2d).
    const Case cases[] = {
        {"1", "1"},           {"123", "123"},           {"1234", "123-4"},      {"123456", "123-456"},
        {"1234567", "123-456-7"}, {"1234567890", "123-456-789-0"}, {"123-456", "123-456"}, {"ab1c2d", "ab1-c2d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        retype(first(), c.typed);
        EXPECT_EQ(first()->text(), c.shown);
        // smsOtpText mirrors the field, dashes included.
        EXPECT_EQ(otp()->smsOtpText(), c.shown);
    }

    // Deleting the digit after a dash leaves the dash.
    retype(first(), "1234");
    // Deleting backward from "123-4" removes only the 4, so the trailing dash stays.
    ASSERT_TRUE(TestDriver::deleteBackward(first()));
    EXPECT_EQ(first()->text(), "123-");
    EXPECT_EQ(otp()->smsOtpText(), "123-");

    // A pasted code is grouped as well; the second field keeps its own text.
    retype(first(), "");
    // A paste into the second field is grouped the same way; emailOtpText follows it and
    // smsOtpText stays empty.
    ASSERT_TRUE(TestDriver::pasteText(second(), "654321"));
    EXPECT_EQ(second()->text(), "654-321");
    EXPECT_EQ(otp()->emailOtpText(), "654-321");
    EXPECT_EQ(otp()->smsOtpText(), "");
}

// ---- The error bubble ------------------------------------------------------------------------------------

TEST_F(OneTimeCodeScreen, VerifyWithAnEmptyFieldShowsABubbleThatASecondTapTogglesOff) {
    // Each throw takes the next coin, and once the coins run out every throw is false. The test
    // expects the first bubble, drawing false then true, to pop in 3D, and the second, drawing
    // true then false, to slide flat.
    std::deque<bool> coins{false, true, true, false};
    Bubble::setRandomChoiceSource([&coins] {
        bool c = coins.empty() ? false : coins.front();
        if (!coins.empty()) coins.pop_front();
        return c;
    });
    open("sam");
    ASSERT_TRUE(panelShown());
    auto screen = otp();
    auto verify = screen->btn_VerifyOtp();
    retype(first(), "   ");  // blanks only count as empty

    tapVerify();
    // One bubble appears, placed in the code panel and aimed at the first field, which becomes the
    // current target.
    ASSERT_EQ(screen->visiblePopTipViews().size(), 1u);
    auto bubble = screen->visiblePopTipViews()[0];
    EXPECT_TRUE(bubble->isPresented());
    EXPECT_EQ(bubble->message(), "The one-time code is not valid.");
    EXPECT_EQ(bubble->superview(), screen->view_Main_Otp()) << "shown inside the code panel";
    EXPECT_EQ(bubble->targetView(), first());
    EXPECT_EQ(screen->currentPopTipViewTarget(), first());
    EXPECT_EQ(bubble->borderColor(), ZephalManager::getLevelThreeColor());
    EXPECT_EQ(bubble->textColor(), ZephalManager::getLevelThreeColor());
    EXPECT_EQ(bubble->backgroundColor(), Color::whiteColor());
    EXPECT_EQ(bubble->animation(), Bubble::Animation::Pop) << "the injected coin chose";
    EXPECT_TRUE(bubble->has3DStyle());
    EXPECT_TRUE(bubble->dismissTapAnywhere());
    EXPECT_EQ(bubble->autoDismissInterval(), std::optional<double>(3.0));
    // The panel makes room for it: it covers neither Resend nor the buttons, which stay along
    // the panel's bottom edge.
    auto panel = screen->view_Main_Otp();
    const auto b = bubble->frameInWindow();
    // The rectangles must be disjoint, meaning one lies wholly above, below, left or right of the
    // other. For example, a bubble spanning y 100 to 140 clears a button at 150 to 190 because 140
    // <= 150.
    for (const auto& control : std::vector<std::shared_ptr<platform::ui::View>>{screen->btn_ResendOtp(), screen->btn_CancelOtp(), verify}) {
        const auto c = control->frameInWindow();
        EXPECT_TRUE(b.maxY() <= c.minY() || c.maxY() <= b.minY() || b.maxX() <= c.minX() || c.maxX() <= b.minX())
            << control->className() << " lies under the bubble (" << b.minY() << " to " << b.maxY() << " against " << c.minY()
            << " to " << c.maxY() << ")";
    }
    EXPECT_EQ(verify->frameInWindow().maxY(), panel->frameInWindow().maxY());

    // The second tap on Verify lands on the bubble's catcher: the bubble goes and none comes.
    EXPECT_EQ(TestDriver::tap(verify).refusal, TouchRefusal::Covered);
    ASSERT_TRUE(tapOnTopOf(verify));
    EXPECT_FALSE(bubble->isPresented());
    EXPECT_TRUE(screen->visiblePopTipViews().empty());
    // Dismissing by a tap also clears the current target.
    EXPECT_EQ(screen->currentPopTipViewTarget(), nullptr);

    // The third shows it again, with the coin's next throws.
    tapVerify();
    ASSERT_EQ(screen->visiblePopTipViews().size(), 1u);
    bubble = screen->visiblePopTipViews()[0];
    EXPECT_TRUE(bubble->isPresented());
    EXPECT_EQ(bubble->animation(), Bubble::Animation::Slide);
    EXPECT_FALSE(bubble->has3DStyle());

    // Gone after three seconds by itself; the field stays the last target, so the next Verify
    // only closes and the one after shows it again.
    env.advance(2.9);
    EXPECT_TRUE(bubble->isPresented());
    env.advance(0.1);
    EXPECT_FALSE(bubble->isPresented());
    EXPECT_EQ(bubble->superview(), nullptr);
    // Unlike a tap, auto-dismissal keeps the target. The next Verify on the same field therefore
    // only closes, and the one after shows the bubble again.
    EXPECT_EQ(screen->currentPopTipViewTarget(), first());
    // The room goes with it.
    env.advance(Bubble::kAnimationDuration);
    EXPECT_EQ(panel->frame().height(), ZephalOTPViewController::kOneFieldPanelHeight);
    EXPECT_EQ(screen->mainOtpView_HeightConstraint()->constant(), ZephalOTPViewController::kOneFieldPanelHeight);
    EXPECT_EQ(verify->frameInWindow().maxY(), panel->frameInWindow().maxY());
    tapVerify();
    EXPECT_TRUE(screen->visiblePopTipViews().empty());
    tapVerify();
    ASSERT_EQ(screen->visiblePopTipViews().size(), 1u);
    EXPECT_TRUE(screen->visiblePopTipViews()[0]->isPresented());

    // An empty field never reaches the service.
    EXPECT_TRUE(recorded(ra::Endpoint::OtpVerify).empty()) << "nothing was sent";
}

TEST_F(OneTimeCodeScreen, WithTwoCodesTheBubblePointsAtTheFieldStillEmpty) {
    open("alice");
    ASSERT_TRUE(panelShown());
    auto screen = otp();
    retype(first(), "111222");
    EXPECT_TRUE(screen->visiblePopTipViews().empty()) << "typing into the focused field raises nothing";

    // Starting the second field while it is empty points a bubble at it.
    ASSERT_TRUE(tapOnTopOf(second()));
    ASSERT_TRUE(second()->isFirstResponder());
    ASSERT_EQ(screen->visiblePopTipViews().size(), 1u);
    EXPECT_EQ(screen->visiblePopTipViews()[0]->targetView(), second());

    // A tap anywhere takes it away; Verify with the second field still empty points there again.
    ASSERT_TRUE(tapOnTopOf(screen->label_Title()));
    EXPECT_TRUE(screen->visiblePopTipViews().empty());
    tapVerify();
    ASSERT_EQ(screen->visiblePopTipViews().size(), 1u);
    EXPECT_EQ(screen->visiblePopTipViews()[0]->targetView(), second());
    EXPECT_TRUE(recorded(ra::Endpoint::OtpVerify).empty());
}

// ---- What the service receives, and a refusal -------------------------------------------------------------

struct BodyRow {
    const char* name;
    const char* user;
    bool announced;
    const char* firstTyped;
    std::optional<std::string> secondTyped;
    // Newer check: the JSON body; older check: the form's password.
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const BodyRow& row) { return out << row.name; }

class VerificationBodies : public OneTimeCodeScreen, public ::testing::WithParamInterface<BodyRow> {};

TEST_P(VerificationBodies, ReachTheServiceWithoutDashesAndARefusalBringsThePanelBack) {
    const BodyRow& row = GetParam();
    // Must be set before open, since the enrolment reply decides which check the screen uses.
    if (!row.announced) service->setAnnounceAuthenticationMethods(false);
    open(row.user);
    ASSERT_TRUE(panelShown());
    enterCodes(row.firstTyped, row.secondTyped);
    // The grouped texts are captured so the panel can be shown to come back unchanged after the
    // refusal.
    const std::string firstShown = first()->text();
    const std::string secondShown = second()->text();
    tapVerify();
    settle();

    // The newer check sends one JSON post to OtpVerify, with dashes removed and the types SMS_OTP
    // and EMAIL_OTP.
    if (row.announced) {
        auto sent = recorded(ra::Endpoint::OtpVerify);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(jsonOf(sent[0].body), jsonOf(row.expected));
    } else {
        // The older check sends the codes as the password of a password-grant form to
        // Authenticate; the latest such request is the one Verify made.
        auto sent = recorded(ra::Endpoint::Authenticate);
        ASSERT_FALSE(sent.empty());
        const std::string body = sent.back().body;
        EXPECT_EQ(decodedFormField(body, "grant_type"), "password");
        EXPECT_EQ(decodedFormField(body, "username"), row.user);
        EXPECT_EQ(decodedFormField(body, "password"), row.expected);
        EXPECT_EQ(decodedFormField(body, "client_id"), kHostClientId);
        EXPECT_TRUE(recorded(ra::Endpoint::OtpVerify).empty());
    }

    // The codes were wrong: alert 2 with the service's text; OK shows the panel again as it was.
    EXPECT_EQ(alertTag(), ZephalOTPViewController::kAlertTagCodesRefused);
    EXPECT_EQ(alertText(), "The one-time code is not valid");
    tapAlertOk();
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(first()->text(), firstShown);
    EXPECT_EQ(second()->text(), secondShown);
    EXPECT_TRUE(first()->isFirstResponder());
    EXPECT_EQ(otp(), top());
    EXPECT_EQ(recorded(ra::Endpoint::Enrol).size(), 1u) << "no new enrolment";
    // The typed code must not appear in any log.
    EXPECT_FALSE(loggedAnywhere(row.firstTyped));
}

// Dashes added by the field are dropped and letters are sent as typed. The older check puts the
// second code first, keeps leading zeros and drops blanks, so "12a 45" and "7 7 7" give
// "777:12a45".
const BodyRow kBodyRows[] = {
    {"SmsCode", "sam", true, "987654", std::nullopt,
     R"({"user_id":"sam","otp_info":[{"otp":"987654","otp_type":"SMS_OTP"}]})"},
    {"EmailCodeWithALetterAsTyped", "erin", true, "12a456", std::nullopt,
     R"({"user_id":"erin","otp_info":[{"otp":"12a456","otp_type":"EMAIL_OTP"}]})"},
    {"BothCodes", "alice", true, "000111", std::string("222333"),
     R"({"user_id":"alice","otp_info":[{"otp":"000111","otp_type":"SMS_OTP"},{"otp":"222333","otp_type":"EMAIL_OTP"}]})"},
    {"OlderCheckEmailCodeFirstLeadingZerosKept", "alice", false, "012345", std::string("0009876"), "0009876:012345"},
    {"OlderCheckSendsTheTypedCodeWithoutBlanks", "alice", false, "12a 45", std::string("7 7 7"), "777:12a45"},
};

INSTANTIATE_TEST_SUITE_P(OneTimeCodeScreen, VerificationBodies, ::testing::ValuesIn(kBodyRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Accepted codes ---------------------------------------------------------------------------------------

class AcceptedCodes : public OneTimeCodeScreen, public ::testing::WithParamInterface<bool> {};

TEST_P(AcceptedCodes, OpenThePendingScreenWithTheEntryScreenAsItsDelegate) {
    // true runs the newer check through OtpVerify and false the older one through Authenticate.
    service->setAnnounceAuthenticationMethods(GetParam());
    open("alice");
    ASSERT_TRUE(panelShown());
    const std::string sms = sentCode("alice", "SMS");
    const std::string email = sentCode("alice", "EMAIL");
    ASSERT_EQ(sms.size(), 6u);
    enterCodes(sms, email);
    tapVerify();
    ASSERT_TRUE(pumpUntilPendingScreen());

    auto pending = onStack<ZPPendingAuthRequestListController>();
    EXPECT_EQ(pending->delegate(), entry());
    EXPECT_EQ(host->nav->viewControllers().back(), pending);
    // Once the pending screen is pushed, the code panel is hidden and both tokens are kept.
    EXPECT_TRUE(otp()->view_Main_Otp()->isHidden());
    EXPECT_TRUE(session()->access_Token().has_value());
    EXPECT_TRUE(session()->refresh_token().has_value());
    EXPECT_EQ(recorded(GetParam() ? ra::Endpoint::OtpVerify : ra::Endpoint::Authenticate).empty(), false);
    EXPECT_FALSE(loggedAnywhere(sms));
    EXPECT_FALSE(loggedAnywhere(email));
}

INSTANTIATE_TEST_SUITE_P(OneTimeCodeScreen, AcceptedCodes, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "NewerCheck" : "OlderCheck"); });

// Verify acts once: a second tap while the codes are being checked finds Verify disabled and
// sends nothing; once the answer is in (a refusal here) Verify takes a tap again.
TEST_F(OneTimeCodeScreen, ASecondTapOnVerifyWhileTheFirstIsUnderWaySendsNothing) {
    open("sam");
    ASSERT_TRUE(panelShown());
    const std::string code = sentCode("sam", "SMS");
    // The code typed is guaranteed to differ from the issued one, so the first check is refused.
    enterCodes(code == "123456" ? "654321" : "123456");
    tapVerify();
    // While the check is under way Verify is disabled, so a second tap is refused.
    const auto second = TestDriver::tap(otp()->btn_VerifyOtp());
    EXPECT_EQ(second.refusal, TouchRefusal::Disabled) << second;
    // Calling the action directly bypasses the disabled state, yet still only one OtpVerify
    // request is recorded.
    otp()->otpVerifyButtonAction(otp()->btn_VerifyOtp());  // a tap that got through all the same
    settle();
    EXPECT_EQ(recorded(ra::Endpoint::OtpVerify).size(), 1u);
    EXPECT_EQ(alertTag(), ZephalOTPViewController::kAlertTagCodesRefused);
    tapAlertOk();

    // After the refusal the right code goes through; the extra tap during that check adds no
    // request, so the total is two and no alert is shown.
    enterCodes(code);
    tapVerify();
    TestDriver::tap(otp()->btn_VerifyOtp());
    ASSERT_TRUE(pumpUntilPendingScreen());
    settle();
    EXPECT_EQ(recorded(ra::Endpoint::OtpVerify).size(), 2u);
    EXPECT_EQ(shownAlert(), nullptr);
}

// ---- Ways back to the host ---------------------------------------------------------------------------------

// A host that loses the network as soon as its log-in succeeded, right before the code screen
// opens.
class HostGoingOffline : public RecordingHost {
public:
    // The base recording runs first, then the network drops, so the next step sees no network.
    void onSuccess(const Value& a, const Value& b) override {
        RecordingHost::onSuccess(a, b);
        platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
            platform::support::NetworkStatus::NotReachable);
    }
};

TEST_F(OneTimeCodeScreen, FailuresBeforeThePanelEndInAnAlertWhoseOkReturnsToTheHost) {
    struct Case {
        const char* name;
        std::function<void()> given;
        long tag;
        std::string text;
        std::size_t enrolments;
    };
    const std::string common = "Something went wrong. Please try again.";
    // Passcode and biometrics off fails with tag 1 before any enrolment, and losing the network
    // fails with tag 3. A 404 with no body gives the common text, and a 403 gives its
    // error_description.
    const Case cases[] = {
        {"device without biometrics or passcode",
         [] { platform::device::DeviceProfile::current().setPasscodeSet(false); }, 1,
         "Your device has no passcode or biometric authentication set up.", 0},
        {"no network before the enrolment",
         [this] { listener = std::make_shared<HostGoingOffline>(); }, 3, common, 0},
        {"enrolment refused with 404 and no body",
         [this] { service->script(ra::Endpoint::Enrol, ra::ScriptedReply::withStatus(404, "", "text/plain")); },
         1, common, 1},
        {"enrolment refused with a reason",
         [this] {
             service->script(ra::Endpoint::Enrol,
                               ra::ScriptedReply::withStatus(403, R"({"error":"x","error_description":"User is locked"})"));
         },
         1, "User is locked", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Host stack, device profile, WiFi reachability, recorded requests and listener are reset
        // for each case so cases do not leak into one another; given runs afterwards so it can
        // override them.
        host = std::make_unique<HostStack>(window);
        platform::testing::StandIns::restartDeviceProfile();
        platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
            platform::support::NetworkStatus::ReachableViaWiFi);
        service->clearRecordedRequests();
        listener = std::make_shared<RecordingHost>();
        c.given();
        // Opens the SDK the way a host does, then waits for whatever alert ends the attempt.
        manager->openPendingAuthorisation(base(), std::string("sam"), std::string(kHostClientId), std::string(kHostSecret),
                                          host->nav, listener);
        settleUntil([&] { return shownAlert() != nullptr; });

        EXPECT_EQ(recorded(ra::Endpoint::Enrol).size(), c.enrolments);
        ASSERT_EQ(alertTag(), c.tag);
        // The device case's text comes from its localized key rather than the struct's text field.
        if (c.tag == 1 && c.enrolments == 0) EXPECT_EQ(alertText(), text("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_ENROLL_MSG_IOS"));
        else EXPECT_EQ(alertText(), c.text);
        EXPECT_FALSE(panelShown());
        EXPECT_FALSE(session()->progressHud()->isShown());
        tapAlertOk();
        // OK leaves the host's home screen on top.
        EXPECT_EQ(top(), host->home) << "back at the host's screen";
        EXPECT_EQ(shownAlert(), nullptr);
    }
}

TEST_F(OneTimeCodeScreen, NoNetworkBeforeTheCheckEndsAtTheHost) {
    open("sam");
    ASSERT_TRUE(panelShown());
    enterCodes(sentCode("sam", "SMS"));
    // The network drops after the code is typed, so Verify sends nothing and shows the no-network
    // alert.
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::NotReachable);
    tapVerify();
    settle();
    EXPECT_TRUE(recorded(ra::Endpoint::OtpVerify).empty());
    EXPECT_EQ(alertTag(), ZephalOTPViewController::kAlertTagNoNetwork);
    EXPECT_EQ(alertText(), "Something went wrong. Please try again.");
    tapAlertOk();
    EXPECT_EQ(top(), host->home);
}

TEST_F(OneTimeCodeScreen, CancelDuringTheWaitReturnsToTheHostAndLeavesResendAsItWas) {
    open("sam");
    ASSERT_TRUE(panelShown());
    auto screen = otp();
    // Cancel is tapped during the five-second resend wait.
    ASSERT_TRUE(TestDriver::tap(screen->btn_CancelOtp()));
    settle();
    EXPECT_EQ(top(), host->home);
    // Leaving clears the timer's delegate, so ten virtual seconds later Resend is still disabled
    // and the timer no longer runs.
    EXPECT_EQ(screen->timerControlClass()->delegate(), nullptr);
    EXPECT_FALSE(screen->btn_ResendOtp()->isEnabled()) << "the screen being left is not touched";
    env.advance(10);
    EXPECT_FALSE(screen->btn_ResendOtp()->isEnabled());
    EXPECT_FALSE(screen->timerControlClass()->isRunning());
}

// The host opens the SDK again (a push) while the code screen is shown; in the second case the
// person has tapped CANCEL just before. The new opening comes back to the code screen, which
// shows its panel again with what was typed (no new code is sent), and its CANCEL works; the
// cancel's return, older than the opening, does nothing and leaves the resend timer as it was.
class OpeningOverTheCodeScreen : public OneTimeCodeScreen, public ::testing::WithParamInterface<bool> {};

TEST_P(OpeningOverTheCodeScreen, ComesBackToAPanelThatWorks) {
    open("sam");
    ASSERT_TRUE(panelShown());
    auto screen = otp();
    retype(first(), "12");
    // true taps Cancel first, so its return is still pending when the second opening arrives.
    if (GetParam()) {
        ASSERT_TRUE(landed(TestDriver::tap(screen->btn_CancelOtp())));
    }
    manager->openPendingAuthorisation(base(), std::string("sam"), std::string(kHostClientId), std::string(kHostSecret),
                                      host->nav, listener);
    settle();
    EXPECT_EQ(top(), screen);
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(first()->text(), "12");
    EXPECT_TRUE(first()->isFirstResponder()) << "typing goes on into the field";
    // The second opening sends no enrolment; the code sent before stays valid.
    EXPECT_EQ(recorded(ra::Endpoint::Enrol).size(), 1u) << "the code sent before still serves";
    // The timer's delegate points back at the screen, and HitTest finds Verify reachable.
    EXPECT_EQ(screen->timerControlClass()->delegate(), screen);
    EXPECT_TRUE(HitTest::checkView(screen->btn_VerifyOtp()));
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_CancelOtp())));
    settle();
    EXPECT_EQ(top(), host->home);
}

INSTANTIATE_TEST_SUITE_P(PushOrCancelThenPush, OpeningOverTheCodeScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CancelJustBefore" : "PushAlone"; });

TEST_F(OneTimeCodeScreen, ResendAfterTheWaitEnrolsAgainWithEmptyFields) {
    open("sam");
    ASSERT_TRUE(panelShown());
    const std::string firstCode = sentCode("sam", "SMS");
    retype(first(), "12345");
    // Exactly five seconds of virtual time enables Resend.
    env.advance(5);
    ASSERT_TRUE(TestDriver::tap(otp()->btn_ResendOtp()));
    settle();
    // Resend sends a second enrolment, clears the typed text and starts a new wait, and the
    // service issues a different code.
    EXPECT_EQ(recorded(ra::Endpoint::Enrol).size(), 2u);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(first()->text(), "");
    EXPECT_EQ(otp()->smsOtpText(), "");
    EXPECT_FALSE(otp()->btn_ResendOtp()->isEnabled()) << "a new wait";
    EXPECT_NE(sentCode("sam", "SMS"), firstCode);

    // The newest code is the one that counts.
    enterCodes(sentCode("sam", "SMS"));
    tapVerify();
    EXPECT_TRUE(pumpUntilPendingScreen());
}

// A person whose codes cool off on the service (too many wrong codes across resends, then too
// many codes asked for) reads the service's reason, which says how long, in the screen's alert.
TEST_F(OneTimeCodeScreen, APersonLockedOutReadsWhyAndForHowLong) {
    const std::string lockedOut = "Too many one-time codes were asked for or wrong ones tried; try again in 15 minutes";
    open("sam");
    ASSERT_TRUE(panelShown());
    // Four wrong codes at a time (the fifth would spend the code), a new code in between: the
    // tenth wrong code ends it.
    for (int wrong = 1; wrong <= 10; ++wrong) {
        SCOPED_TRACE("wrong code " + std::to_string(wrong));
        // The guess is always different from the issued code.
        enterCodes(sentCode("sam", "SMS") == "000000" ? "000001" : "000000");
        tapVerify();
        settle();
        EXPECT_EQ(alertTag(), ZephalOTPViewController::kAlertTagCodesRefused);
        EXPECT_EQ(alertText(), wrong < 10 ? "The one-time code is not valid" : lockedOut);
        tapAlertOk();
        ASSERT_TRUE(panelShown());
        if (wrong % 4 == 0) {
            env.advance(5);
            ASSERT_TRUE(TestDriver::tap(otp()->btn_ResendOtp()));
            settle();
            ASSERT_TRUE(panelShown());
        }
    }
    // The right code of the moment is refused too, with the same words.
    service->setOneTimeCodes("sam", ra::OneTimeCodes{"123456", "", ""});
    enterCodes("123456");
    tapVerify();
    settle();
    EXPECT_EQ(alertText(), lockedOut);
    tapAlertOk();
    // Asking for a new code: the enrolment's refusal ends at the host, saying the same.
    env.advance(5);
    ASSERT_TRUE(TestDriver::tap(otp()->btn_ResendOtp()));
    settle();
    EXPECT_EQ(alertTag(), ZephalOTPViewController::kAlertTagReturn);
    EXPECT_EQ(alertText(), lockedOut);
    tapAlertOk();
    EXPECT_EQ(top(), host->home);
}

}  // namespace
}  // namespace zephal::testing
