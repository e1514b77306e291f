// The password screens: the code request and the forgotten password, the first-login change and
// the change from the menu, with their shared model and password rule, against the stand-in
// account service on the virtual clock.
#include <gtest/gtest.h>

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/OVNavigationBarView.h"
#include "Orvella_IOS/Screens/Password/AppUtils.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstViewController.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordViewController.h"
#include "Orvella_IOS/Screens/Password/ForgotPasswordViewController.h"
#include "Orvella_IOS/Screens/Password/PasswordForm.h"
#include "Orvella_IOS/Screens/Password/ResendCountdown.h"
#include "Orvella_IOS/Screens/Password/SendOTPViewController.h"
#include "Orvella_IOS/Services/API/UserInfoAPIResponse.h"
#include "Orvella_IOS/Services/Push/NotificationRoute.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "app/LaunchedApp.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "support/ui/TestDriver.h"

namespace orvella::testing {
namespace {

namespace acct = services::account;
using namespace platform::ui;
using platform::foundation::Value;

// The message the tests expect as a toast whenever the service drops the connection instead of
// replying. The submit failures, the resend failures and the code-request failures all compare
// against it.
constexpr const char* kBusy = "Hệ thống bận, xin vui lòng thử lại sau!";

// Each case pairs a password with whether AppUtils::shared().isValidPassword must accept it.
// Length is counted in code points after trimming blanks and tabs at both ends. A valid password
// needs at least one upper-case letter, one lower-case letter, one digit and one of the special
// set. For example, 'Aé1!xyz' is eight bytes but only seven code points, so it is refused.
TEST(PasswordRule, EightCharactersWithEachClassCountedInCodePointsAfterTrimming) {
    struct Case {
        const char* password;
        bool valid;
    };
    const Case cases[] = {
        {"Abcdef1!", true},         // exactly eight, one of each class
        {"Abcde1!", false},         // seven
        {"abcdef1!", false},        // no upper case
        {"ABCDEF1!", false},        // no lower case
        {"Abcdefg!", false},        // no digit
        {"Abcdefg1", false},        // no special character
        {"Abcdef1@", true},         // each of the six special characters counts
        {"Abcdef1#", true},
        {"Abcdef1$", true},
        {"Abcdef1&", true},
        {"Abcdef1*", true},
        {"Abcdef1%", false},        // a per-cent sign counts for nothing
        {"Ábcdef1!", false},        // an accented capital is no upper case
        {"ÁAbcde1!", true},         // but it is allowed
        {"Aé1!xyz", false},         // seven code points (eight bytes)
        {"Aé1!xyzw", true},         // eight code points
        {"Mật1!Khẩu", true},        // Vietnamese letters, precomposed
        {"Ab1!😀😀x", false},       // seven code points (nine UTF-16 units)
        {"Ab1!😀😀xy", true},
        {" \tAbcdef1!\t ", true},   // blanks and tabs at the ends are not counted
        {"  Abcde1!  ", false},     // seven once trimmed
        {"Abc de1!", true},         // a blank inside counts
        {"", false},
    };
    // Every case runs even after an earlier one fails. The streamed password, in quotes, names the
    // failing case, so leading and trailing blanks show in the output.
    for (const Case& c : cases)
        EXPECT_EQ(AppUtils::shared().isValidPassword(c.password), c.valid) << "'" << c.password << "'";
}

// Where the confirm tap is answered.
enum class Kind { Forgot, FirstLogin, Menu };

// Gives each Kind a readable label for SCOPED_TRACE, so a failure inside a loop over kinds says
// which screen it came from. The final empty return is reached only for a value outside the three
// enumerators.
std::string nameOf(Kind kind) {
    switch (kind) {
        case Kind::Forgot: return "forgotten password";
        case Kind::FirstLogin: return "first-login change";
        case Kind::Menu: return "change from the menu";
    }
    return "";
}

// Flow of the fixture: open() restarts the app and walks to one of the three password screens.
// formOf() wraps that screen in a Form, and fill() and confirm() drive it. The other helpers read
// what the account service recorded and the codes it sent.
class PasswordTest : public LaunchedAppTest {
protected:
    // A password screen as the tests drive it; fields the screen lacks are null.
    struct Form {
        // Held as BaseViewController so that viewLoading() and toastView() can be read the same
        // way for all three screen types.
        std::shared_ptr<BaseViewController> screen;
        std::shared_ptr<Label> titleLabel, resetOTPLabel;
        std::shared_ptr<OVViewTextField> oldPassword, password, confirmPassword, otp;
        std::shared_ptr<OVButton> button;
        // These closures capture the concrete screen's shared_ptr. Calling them reads the live
        // screen, and holding the Form keeps that screen alive; the last test relies on clearing
        // the Form to release it.
        std::function<ChangePasswordAPIBody()> data;
        std::function<bool()> isEnabledConfirmButton;
        // Set only for the two screens that have a code countdown. On a Menu form it stays empty,
        // and calling it would throw std::bad_function_call.
        std::function<int()> secondsRemaining;
    };

    // The forgotten-password screen submits with NimbrelSetPassword, while both change screens use
    // NimbrelChangePassword. Scripts and recorded-request counts are keyed on the result of this
    // function.
    static acct::Operation submitOperation(Kind kind) {
        return kind == Kind::Forgot ? acct::Operation::NimbrelSetPassword : acct::Operation::NimbrelChangePassword;
    }

    // A new start of the app, then a person's way to the screen: the forgotten-password link and
    // a code for "alice"; "newbie"'s first log-in; "alice"'s log-in and the menu's row. Home gets
    // no profile reply, so it does not open the SDK (no remote-authorisation service here).
    Form open(Kind kind) {
        // The service is started only on the first call. Later calls in the same test reuse it, so
        // its scripts and recorded requests carry over until they are reset or cleared below.
        if (!account) startAccountService();
        // The accounts as configured, whatever an earlier case changed.
        account->store().addAccount({"alice", "Alice#2024", "alice", "alice@example.test", "+84 900 000 001", 1});
        account->store().addAccount({"newbie", "Newbie#2024", "", "newbie@example.test", "", 0});
        // Every profile fetch is answered with an error triple, so Home never holds a profile. The
        // script must be in place before the log-ins below, because they trigger the fetch.
        account->script(acct::Operation::NimbrelGetProfile, acct::ScriptedReply::withTriple({"ERROR", "04", "x"}, 0));
        // Restarting and then launching gives each call a fresh app. Without this, a screen left
        // by the previous kind could still be what topScreen() finds.
        restartApp();
        launch();
        // The forgotten-password path has to wait for the code request to finish. The
        // forgotten-password form is pushed only after the code has gone out.
        if (kind == Kind::Forgot) {
            EXPECT_TRUE(landed(TestDriver::tapView(loginScreen()->forgotPasswordLabel())));
            auto send = std::dynamic_pointer_cast<SendOTPViewController>(topScreen());
            EXPECT_TRUE(send);
            // Returns an empty Form. Its null screen makes the caller's ASSERT_TRUE(f.screen) fail
            // instead of dereferencing null.
            if (!send) return {};
            type(send->accountViewTextField(), "alice");
            EXPECT_TRUE(landed(TestDriver::tap(send->confirmButton())));
            EXPECT_TRUE(waitUntil([&] { return !send->viewLoading(); }));
        } else if (kind == Kind::FirstLogin) {
            // newbie's log-in leads straight to the first-login change screen, and that log-in is
            // what sends the code that sentCode() later finds.
            logIn("newbie", "Newbie#2024");
        } else {
            logIn("alice", "Alice#2024");
            EXPECT_TRUE(home());
            if (!home()) return {};
            // Row 1 of the side menu is the password change.
            tapMenuRow(openMenu(), 1);
        }
        waitUntil([] { return true; });
        // Requests made on the way to the screen are saved and then cleared. Counts taken by the
        // tests therefore start at zero for the screen itself, and the first-login leaving test
        // reads the saved list to check that the screen asked for no code when it loaded.
        openingRequests = account->recordedRequests();
        account->clearRecordedRequests();
        return formOf(topScreen());
    }
    // What the stand-in received on the way to the screen (open()).
    std::vector<acct::RecordedRequest> openingRequests;

    // Looks first for a navigation controller at the window's root, which is the log-in stack.
    // Next it tries Home's navigation inside the tab bar, and otherwise it returns the root
    // itself. For example, after the first-login success the root is the tab bar, so Home's stack
    // answers.
    std::shared_ptr<ViewController> topScreen() const {
        auto root = appWindow()->rootViewController();
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(root)) return nav->topViewController();
        if (auto nav = homeNavigation()) return nav->topViewController();
        return root;
    }

    // Tries the three screen types in turn. A top screen of any other type yields a Form whose
    // members are all null or empty.
    static Form formOf(const std::shared_ptr<ViewController>& top) {
        Form f;
        // Generic lambdas let one body fill the Form from each concrete screen type, since all of
        // them offer accessors of the same names.
        auto common = [&f](const auto& s) {
            f.screen = s;
            f.titleLabel = s->titleLabel();
            f.password = s->passwordViewTextField();
            f.confirmPassword = s->confirmPasswordViewTextField();
            f.button = s->confirmButton();
            f.data = [s] { return s->data(); };
            f.isEnabledConfirmButton = [s] { return s->isEnabledConfirmButton(); };
        };
        auto countdown = [&f](const auto& s) {
            f.resetOTPLabel = s->resetOTPLabel();
            f.otp = s->otpViewTextField();
            f.secondsRemaining = [s] { return s->secondsRemaining(); };
        };
        if (auto s = std::dynamic_pointer_cast<ForgotPasswordViewController>(top)) {
            common(s);
            countdown(s);
        } else if (auto s = std::dynamic_pointer_cast<ChangePasswordFirstViewController>(top)) {
            common(s);
            countdown(s);
            f.oldPassword = s->oldPasswordViewTextField();
        } else if (auto s = std::dynamic_pointer_cast<ChangePasswordViewController>(top)) {
            common(s);
            f.oldPassword = s->oldPasswordViewTextField();
        }
        return f;
    }

    // What a person leaves in a field: clears it with its clear button, then types.
    void setField(const std::shared_ptr<OVViewTextField>& field, const std::string& text) {
        // A null field is skipped, so fill() can pass every value to every kind of Form. A field
        // that holds text is first cleared with its clear button, as a person would do. An empty
        // text then leaves the field empty; for example, setField on a field holding "abc" with ""
        // ends with nothing in it.
        if (!field) return;
        auto inner = field->textField();
        if (!inner->textField()->text().empty()) {
            EXPECT_TRUE(landed(TestDriver::tap(inner->clearButton())));
        }
        if (!text.empty()) type(field, text);
    }

    // Fills the form; the old password and the code only where the screen asks for them.
    void fill(const Form& f, const std::string& oldPassword, const std::string& password, const std::string& repeat,
              const std::string& code) {
        // Fields are set in on-screen order. A value for a field the Form lacks is dropped; for
        // example, the code '123456' passed for Kind::Menu goes nowhere because f.otp is null.
        setField(f.oldPassword, oldPassword);
        setField(f.password, password);
        setField(f.confirmPassword, repeat);
        setField(f.otp, code);
    }

    // Taps confirm and runs until the reply (if a request went out) has been handled.
    void confirm(const Form& f) {
        // An ASSERT failure inside this void helper returns only from confirm(), so the caller
        // carries on. The wait ends when the loading cover is off, which is at once when the
        // screen's own checks stopped the request.
        ASSERT_TRUE(landed(TestDriver::tap(f.button)));
        ASSERT_TRUE(waitUntil([&] { return !f.screen->viewLoading(); }));
    }

    // The newest code the stand-in sent to the account for the purpose.
    std::string sentCode(const std::string& userName, const std::string& purpose) const {
        // Walks every sent message and keeps the last match, so the newest code wins. Returns an
        // empty string when nothing matched, which the success test asserts against.
        std::string code;
        for (const auto& m : account->store().sentMessages())
            if (m.userName == userName && m.purpose == purpose) code = m.code;
        return code;
    }
    // Counts sent messages of every account and purpose. The resend test compares this count
    // before and after a resend to see exactly one new code.
    std::size_t sentCount() const { return account->store().sentMessages().size(); }

    // A toast counts as shown only while its view sits in a superview. Otherwise the result is
    // nullopt, so comparing it with a message also fails once the toast has gone.
    std::optional<std::string> toastShown(const Form& f) const {
        if (!f.screen->toastView()->superview()) return std::nullopt;
        return f.screen->toastView()->message();
    }

    // Builds the six-key body expected in a submit. confirmNewPassword always repeats newPassword,
    // because the success tests send only matching passwords.
    static Value changeBody(const std::string& tokenId, const std::string& userName, const std::string& password,
                            const std::string& newPassword, const std::string& otp) {
        return Value{{"tokenId", Value(tokenId)},         {"userName", Value(userName)},
                     {"password", Value(password)},       {"newPassword", Value(newPassword)},
                     {"confirmNewPassword", Value(newPassword)}, {"otp", Value(otp)}};
    }
    // Parses the body of the newest recorded request for the operation. Returns nullopt when none
    // was recorded, so a comparison with an expected Value fails rather than crashes.
    std::optional<Value> lastBody(acct::Operation operation) const {
        auto requests = account->recordedRequests(operation);
        if (requests.empty()) return std::nullopt;
        return jsonBody(requests.back().body);
    }
};

// For each kind, checks the title, the back button, and each field's title, placeholder, length
// limit, secure entry and keyboard. It then checks that confirm stays off until every field holds
// non-blank text.
TEST_F(PasswordTest, EachFormShowsItsFieldsAndEnablesConfirmOnlyWithEveryFieldFilled) {
    struct Expected {
        Kind kind;
        std::vector<std::string> fieldTitles;
    };
    const Expected cases[] = {
        {Kind::Forgot, {"Mật khẩu mới", "Xác nhận lại mật khẩu", "Nhập mã xác nhận"}},
        {Kind::FirstLogin, {"Mật khẩu cũ", "Mật khẩu mới", "Xác nhận lại mật khẩu", "Nhập mã xác nhận"}},
        {Kind::Menu, {"Mật khẩu cũ", "Mật khẩu mới", "Xác nhận lại mật khẩu"}},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(nameOf(c.kind));
        Form f = open(c.kind);
        ASSERT_TRUE(f.screen);
        EXPECT_EQ(f.titleLabel->text(), "Đổi mật khẩu");
        EXPECT_EQ(f.titleLabel->textColor(), EnumConstant::redColor());
        // The back button is the red arrow, as on the other screens.
        auto bars = f.screen->view()->findSubviews<OVNavigationBarView>();
        ASSERT_EQ(bars.size(), 1u);
        auto back = bars[0]->leftButton();
        ASSERT_TRUE(back && back->currentImage());
        EXPECT_EQ(back->currentImage()->name(), "ic_back");
        EXPECT_TRUE(back->currentImage()->isTemplate());
        EXPECT_EQ(back->tintColor(), EnumConstant::redColor());
        EXPECT_EQ(back->currentTitle(), "");
        EXPECT_EQ(f.titleLabel->font(), EnumConstant::font(EnumConstant::kFontBold, 18));
        // Null members are skipped, so fields lists the screen's own fields in the same order as
        // fieldTitles for that kind.
        std::vector<std::shared_ptr<OVViewTextField>> fields;
        for (const auto& field : {f.oldPassword, f.password, f.confirmPassword, f.otp})
            if (field) fields.push_back(field);
        ASSERT_EQ(fields.size(), c.fieldTitles.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto inner = fields[i]->textField();
            EXPECT_EQ(fields[i]->titleLabel()->text(), c.fieldTitles[i]);
            EXPECT_EQ(inner->textField()->placeholder(), c.fieldTitles[i]);
            EXPECT_EQ(inner->maxLength(), 200);
            // Only the code field is plain text on a number pad. Every password field is secure
            // and has an eye button.
            bool code = fields[i] == f.otp;
            EXPECT_EQ(inner->textField()->isSecureTextEntry(), !code) << c.fieldTitles[i];
            EXPECT_EQ(inner->isShowEyeButton(), !code) << c.fieldTitles[i];
            EXPECT_EQ(inner->textField()->keyboardType(), code ? KeyboardType::NumberPad : KeyboardType::Default);
        }
        EXPECT_EQ(f.button->currentTitle(), "Xác nhận");
        EXPECT_EQ(f.button->attributedTitleForState(ControlStateDisabled)->attributesAt(0).foregroundColor,
                  EnumConstant::grayColor());
        EXPECT_EQ(f.button->attributedTitleForState(ControlStateNormal)->attributesAt(0).foregroundColor,
                  EnumConstant::whiteColor());

        // Every field but one filled: that one holding only blanks and tabs keeps confirm off.
        for (std::size_t blank = 0; blank < fields.size(); ++blank) {
            for (std::size_t i = 0; i < fields.size(); ++i) setField(fields[i], i == blank ? " \t " : "Fresh#2025");
            EXPECT_FALSE(f.isEnabledConfirmButton()) << c.fieldTitles[blank];
            EXPECT_FALSE(f.button->isEnabled());
            EXPECT_EQ(f.button->backgroundColor(), EnumConstant::lightGrayColor());
            // The driver's tap must report that it did not land on the disabled button, so no
            // request can go out.
            EXPECT_FALSE(TestDriver::tap(f.button));
        }
        // After the loop, the last field holds only whitespace and the others hold a password.
        // Putting '123' there enables confirm, which shows that enabling tests only for non-blank
        // fields, not the password rule.
        setField(fields.back(), "123");
        EXPECT_TRUE(f.isEnabledConfirmButton());
        EXPECT_TRUE(f.button->isEnabled());
        EXPECT_EQ(f.button->backgroundColor(), EnumConstant::redColor());
    }
}

// Every case fills all fields and scripts a refusal for the submit. A case stopped by a check
// shows as a toast and no request. A case that passes the checks shows as one recorded request and
// an alert.
TEST_F(PasswordTest, ConfirmChecksTheRuleThenTheRepeatThenTheOldPasswordAndStopsAtTheFirst) {
    struct Case {
        const char* name;
        const char* oldPassword;
        const char* password;
        const char* repeat;
        std::optional<std::string> toast;        // the change screens
        std::optional<std::string> forgotToast;  // the forgotten password has no old password
    };
    const std::string rule = PasswordForm::kRuleMessage, mismatch = PasswordForm::kMismatchMessage,
                      sameAsOld = PasswordForm::kSameAsOldMessage;
    // The first case breaks both the rule and the repeat, yet must show the rule message; this
    // pins the order of the checks. Only the change screens refuse a new password equal to the old
    // one. The forgotten-password form has no old field, so in the last case it sends the request.
    const Case cases[] = {
        {"the rule before a differing repeat", "Old#12345", "fresh1!", "other", rule, rule},
        {"seven characters", "Old#12345", "Fresh1!", "Fresh1!", rule, rule},
        {"the repeat differs", "Old#12345", "Fresh#2025", "Fresh#2026", mismatch, mismatch},
        {"new equals old and repeat", "Same#2025", "Same#2025", "Same#2025", sameAsOld, std::nullopt},
    };
    EXPECT_EQ(rule, "Mật khẩu phải thỏa mãn 8 ký tự, có số, ký tự đặt biệt chữ hoa");
    EXPECT_EQ(mismatch, "Mật khẩu mới và xác nhận mật khẩu không trùng nhau");
    EXPECT_EQ(sameAsOld, "Mật khẩu mới và mật khẩu cũ không được trùng nhau");
    for (Kind kind : {Kind::Forgot, Kind::FirstLogin, Kind::Menu}) {
        SCOPED_TRACE(nameOf(kind));
        Form f = open(kind);
        ASSERT_TRUE(f.screen);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto& expected = kind == Kind::Forgot ? c.forgotToast : c.toast;
            // The code '123456' lands only on the two screens that have a code field.
            fill(f, c.oldPassword, c.password, c.repeat, "123456");
            // The previous case's toast must be gone before the next confirm. The five-second
            // advance at the end of each case makes sure of this.
            ASSERT_FALSE(toastShown(f));
            // A request that passes the checks is answered with a refusal here.
            account->script(submitOperation(kind), acct::ScriptedReply::withTriple({"ERROR", "08", "sai mã"}));
            confirm(f);
            // No request goes out when a check stops the tap, and exactly one goes out when the
            // checks pass.
            EXPECT_EQ(account->recordedRequests(submitOperation(kind)).size(), expected ? 0u : 1u);
            if (expected) {
                EXPECT_EQ(toastShown(f), expected);
                EXPECT_FALSE(TestDriver::presentedAlert());
            } else {
                EXPECT_FALSE(toastShown(f));
                // The refusal's alert is dismissed here so that it does not lie over the form
                // during the next case.
                EXPECT_TRUE(TestDriver::chooseAlertAction("OK"));
            }
            // clearScripts() also drops the profile failure, so it is scripted again to keep Home
            // without a profile for the next open().
            account->clearScripts();
            account->script(acct::Operation::NimbrelGetProfile, acct::ScriptedReply::withTriple({"ERROR", "04", "x"}, 0));
            account->clearRecordedRequests();
            env.advance(5);  // the toast goes
        }
    }
}

TEST_F(PasswordTest, SuccessSendsTheSixKeyBodyShowsTheToastAndMovesOnFiveSecondsLater) {
    for (Kind kind : {Kind::Forgot, Kind::FirstLogin, Kind::Menu}) {
        SCOPED_TRACE(nameOf(kind));
        Form f = open(kind);
        ASSERT_TRUE(f.screen);
        // The first-login screen is reached through newbie; the forgotten-password and menu
        // screens go through alice.
        std::string user = kind == Kind::FirstLogin ? "newbie" : "alice";
        std::string oldPassword = kind == Kind::FirstLogin ? "Newbie#2024" : "Alice#2024";
        // The token is read before confirm, so the new token from a change can be told apart from
        // it. value_or("") makes a missing token compare as an empty string.
        std::string tokenBefore = AppPreferences::shared().tokenId().value_or("");
        // The forgotten-password and first-login screens each need the code sent for their own
        // purpose. The menu change takes no code, so an empty one is passed.
        std::string code = kind == Kind::Forgot       ? sentCode(user, acct::AccountStore::kForgotPassword)
                           : kind == Kind::FirstLogin ? sentCode(user, acct::AccountStore::kChangePassword)
                                                      : "";
        if (kind != Kind::Menu) {
            ASSERT_FALSE(code.empty()) << "the stand-in sent a code";
        }
        // Blanks and tabs around the new password are neither checked nor sent.
        fill(f, oldPassword, "  Fresh#2025\t", "Fresh#2025", code);
        confirm(f);

        // Forgot sends the account name, with an empty token and an empty old password. Both
        // change screens send the token and the old password, with an empty userName. Only the
        // menu change leaves otp empty.
        Value expected = kind == Kind::Forgot ? changeBody("", "alice", "", "Fresh#2025", code)
                         : kind == Kind::FirstLogin ? changeBody(tokenBefore, "", "Newbie#2024", "Fresh#2025", code)
                                                    : changeBody(tokenBefore, "", "Alice#2024", "Fresh#2025", "");
        EXPECT_EQ(lastBody(submitOperation(kind)), expected);
        EXPECT_EQ(toastShown(f), "Đặt lại mật khẩu thành công!");
        EXPECT_FALSE(f.screen->viewLoading());
        EXPECT_FALSE(TestDriver::presentedAlert());
        // Logging in to the service with the new password proves the service stored it.
        EXPECT_TRUE(account->store().login(user, "Fresh#2025").triple.ok()) << "the stand-in took the new password";

        // A change gives the account the reply's new token; setting a forgotten one leaves it.
        std::string tokenAfter = AppPreferences::shared().tokenId().value_or("");
        if (kind == Kind::Forgot) {
            EXPECT_EQ(tokenAfter, tokenBefore);
        } else {
            EXPECT_NE(tokenAfter, tokenBefore);
            EXPECT_TRUE(account->store().profile(tokenAfter).triple.ok());
        }

        // Advancing 4.9 s and then 0.1 s pins the move-on to exactly five seconds on the test
        // clock. drain() then runs the navigation the move-on queued.
        env.advance(4.9);
        EXPECT_EQ(topScreen(), f.screen) << "still there before five seconds";
        env.advance(0.1);
        env.drain();
        // Forgot returns to a log-in stack holding only the log-in screen. First-login makes the
        // tab bar the root, with Home on top. The menu change goes back to Home.
        switch (kind) {
            case Kind::Forgot:
                EXPECT_EQ(topScreen(), loginScreen());
                EXPECT_EQ(loginScreen()->navigationController()->viewControllers().size(), 1u);
                break;
            case Kind::FirstLogin:
                EXPECT_TRUE(home()) << "the tab bar with Home is the root";
                EXPECT_EQ(topScreen(), home());
                break;
            case Kind::Menu:
                EXPECT_EQ(topScreen(), home());
                break;
        }
        waitUntil([] { return true; });
    }
}

TEST_F(PasswordTest, AfterASuccessConfirmSendsNothingMoreWhileTheToastShows) {
    for (Kind kind : {Kind::Forgot, Kind::FirstLogin, Kind::Menu}) {
        SCOPED_TRACE(nameOf(kind));
        Form f = open(kind);
        ASSERT_TRUE(f.screen);
        std::string oldPassword = kind == Kind::FirstLogin ? "Newbie#2024" : "Alice#2024";
        std::string code = kind == Kind::Forgot       ? sentCode("alice", acct::AccountStore::kForgotPassword)
                           : kind == Kind::FirstLogin ? sentCode("newbie", acct::AccountStore::kChangePassword)
                                                      : "";
        fill(f, oldPassword, "Fresh#2025", "Fresh#2025", code);
        confirm(f);
        ASSERT_EQ(toastShown(f), "Đặt lại mật khẩu thành công!");
        ASSERT_EQ(account->recordedRequests(submitOperation(kind)).size(), 1u);

        // One second into the five-second wait, the toast still shows and confirm must be off.
        env.advance(1);
        EXPECT_FALSE(TestDriver::tap(f.button)) << "confirm is off during the wait";
        EXPECT_EQ(f.button->backgroundColor(), EnumConstant::lightGrayColor());
        setField(f.confirmPassword, "Fresh#2025");  // editing does not turn it on again
        EXPECT_FALSE(f.button->isEnabled());
        // A tap the display queued before the button went off arrives all the same.
        f.button->sendActionsForControlEvents(ControlEventTouchUpInside);
        waitUntil([] { return true; });
        EXPECT_EQ(account->recordedRequests(submitOperation(kind)).size(), 1u) << "the change went once";
        EXPECT_FALSE(TestDriver::presentedAlert());
        // One second plus four makes five, when the screen moves on.
        env.advance(4);
        env.drain();
        EXPECT_NE(topScreen(), f.screen) << "the screen moved on as after any success";
        waitUntil([] { return true; });
    }
}

// A push opens the SDK on Home's stack whatever is on top, so the SDK's entry screen may lie over
// the menu's change while its success toast shows. The change's move-on then takes its own
// screen off the stack and leaves the SDK's screens, and what the person sees, alone; the SDK's
// return to the host lands on Home. (It used to pop the top of the stack: the SDK's newest
// screen went, the change's form showed again, and the SDK returned to it.)
TEST_F(PasswordTest, APushOverTheMenusChangeKeepsTheSdkOnTopWhenTheChangeMovesOn) {
    Form f = open(Kind::Menu);
    ASSERT_TRUE(f.screen);
    fill(f, "Alice#2024", "Fresh#2025", "Fresh#2025", "");
    confirm(f);
    ASSERT_EQ(toastShown(f), "Đặt lại mật khẩu thành công!");

    // sdkOpenings() is taken relative to its value before the push, so only this push's opening is
    // counted.
    const int before = sdkOpenings();
    ASSERT_TRUE(NotificationRoute::deliver()) << "Home takes the push";
    env.drain();
    ASSERT_EQ(sdkOpenings(), before + 1);
    auto entry = topScreen();
    ASSERT_EQ(entry->className(), "ZephalSDKMainViewController");

    // The move-on fires five seconds after the success. Afterwards the SDK's entry must still be
    // on top.
    env.advance(5);
    env.drain();
    EXPECT_TRUE(topScreen() == entry) << "the SDK's screen stays on top; on top: " << topScreen()->className();
    // Home's stack, read as class names, must be exactly Home followed by the SDK entry. This
    // shows the change screen was taken out from under the SDK's screen.
    std::vector<std::string> stack;
    for (const auto& screen : homeNavigation()->viewControllers()) stack.push_back(screen->className());
    EXPECT_EQ(stack, (std::vector<std::string>{HomeViewController::kClassName, "ZephalSDKMainViewController"}))
        << "the change left the stack, and the screen below the SDK's entry is Home";
    waitUntil([] { return true; });
}

// The menu's change is sent, a push opens the SDK over the form, then the refusal comes: its
// alert is about the form, so it waits until the SDK returns to the form rather than lie over the
// request the person reads. (It used to be presented at once, over the SDK's screen.)
TEST_F(PasswordTest, AFailureThatComesWhileAPushCoversTheMenusChangeShowsWhenTheFormIsBack) {
    Form f = open(Kind::Menu);
    ASSERT_TRUE(f.screen);
    fill(f, "Old#12345", "Fresh#2025", "Fresh#2025", "");
    // The refusal is scripted before the tap, so this submit receives it.
    account->script(acct::Operation::NimbrelChangePassword,
                    acct::ScriptedReply::withTriple({"ERROR", "01", "Tài khoản hoặc mật khẩu không đúng"}));
    // The tap sends the request. The reply is handled only when the main queue runs, after the
    // push delivered next.
    ASSERT_TRUE(landed(TestDriver::tap(f.button)));
    // Home takes the push before the reply is handled (both on the main queue, the push first).
    ASSERT_TRUE(NotificationRoute::deliver());
    ASSERT_TRUE(waitUntil([&] { return !f.screen->viewLoading(); }));
    env.drain();
    auto entry = topScreen();
    ASSERT_EQ(entry->className(), "ZephalSDKMainViewController");
    EXPECT_FALSE(TestDriver::presentedAlert()) << "no alert of the form over the SDK's screen";

    // The SDK returns to the form: the alert shows there.
    homeNavigation()->popToViewController(f.screen, false);
    env.drain();
    ASSERT_TRUE(topScreen() == f.screen);
    auto alert = TestDriver::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Lỗi");
    EXPECT_EQ(alert->message(), "Tài khoản hoặc mật khẩu không đúng");
    EXPECT_TRUE(TestDriver::chooseAlertAction("OK"));
    // After the alert is dismissed, confirm is still on with the fields as they were filled.
    EXPECT_TRUE(f.isEnabledConfirmButton()) << "the form can be sent again";
    waitUntil([] { return true; });
}

TEST_F(PasswordTest, FailuresShowTheToastForATransferAndTheAlertOtherwiseAndTheScreenStays) {
    struct Failure {
        const char* name;
        acct::ScriptedReply reply;
        bool toast;
        std::string message;
    };
    // A dropped connection shows kBusy as a toast. A refusal shows an alert whose message is the
    // reply's description, even when that description is empty.
    const Failure failures[] = {
        {"connection dropped", acct::ScriptedReply::drop(), true, kBusy},
        {"refused", acct::ScriptedReply::withTriple({"ERROR", "08", "Mã xác nhận không đúng hoặc đã hết hạn"}), false,
         "Mã xác nhận không đúng hoặc đã hết hạn"},
        {"refused without a description", acct::ScriptedReply::withTriple({"ERROR", "99", ""}), false, ""},
    };
    for (Kind kind : {Kind::Forgot, Kind::FirstLogin, Kind::Menu}) {
        SCOPED_TRACE(nameOf(kind));
        Form f = open(kind);
        ASSERT_TRUE(f.screen);
        auto token = AppPreferences::shared().tokenId();
        // The form is filled once. No failure clears the fields, so the same form is confirmed
        // again for each failure in turn.
        fill(f, "Old#12345", "Fresh#2025", "Fresh#2025", "123456");
        for (const Failure& c : failures) {
            SCOPED_TRACE(c.name);
            account->script(submitOperation(kind), c.reply);
            confirm(f);
            // Exactly one request per failure, because recorded requests are cleared at the end of
            // each case.
            EXPECT_EQ(account->recordedRequests(submitOperation(kind)).size(), 1u);
            EXPECT_FALSE(f.screen->viewLoading()) << "the cover is removed";
            auto alert = TestDriver::presentedAlert();
            if (c.toast) {
                EXPECT_FALSE(alert);
                EXPECT_EQ(toastShown(f), c.message);
            } else {
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->alertTitle(), "Lỗi");
                EXPECT_EQ(alert->message(), c.message);
                ASSERT_EQ(alert->actions().size(), 1u);
                EXPECT_TRUE(TestDriver::chooseAlertAction("OK"));
            }
            // Six seconds is past the five-second move-on of a success. An unchanged top screen
            // therefore shows that no move-on was scheduled.
            env.advance(6);
            EXPECT_EQ(topScreen(), f.screen) << "nothing moves on";
            EXPECT_EQ(AppPreferences::shared().tokenId(), token);
            account->clearRecordedRequests();
        }
    }
}

TEST_F(PasswordTest, AChangeReplyWithoutATokenKeepsTheCurrentOne) {
    // Three success replies: one with no tokenId key, one with a null token and one with an empty
    // token. Each must leave the stored token unchanged.
    const char* replies[] = {R"({"type":"SUCCESS","errorCode":"00","description":"Thành công"})",
                             R"({"type":"SUCCESS","errorCode":"00","description":"Thành công","tokenId":null})",
                             R"({"type":"SUCCESS","errorCode":"00","description":"Thành công","tokenId":""})"};
    // Only the change screens take a token from the reply, so Forgot is left out of this loop.
    for (Kind kind : {Kind::FirstLogin, Kind::Menu}) {
        for (const char* reply : replies) {
            SCOPED_TRACE(nameOf(kind) + " " + reply);
            // open() runs once per reply, restarting the app so that each reply meets a fresh form
            // and a fresh token.
            Form f = open(kind);
            ASSERT_TRUE(f.screen);
            auto token = AppPreferences::shared().tokenId();
            ASSERT_TRUE(token && !token->empty());
            fill(f, "Old#12345", "Fresh#2025", "Fresh#2025", "123456");
            // withStatus sends the raw JSON as the body, so the token key can be absent, null or
            // empty exactly as written above.
            account->script(acct::Operation::NimbrelChangePassword, acct::ScriptedReply::withStatus(200, reply));
            confirm(f);
            EXPECT_EQ(toastShown(f), "Đặt lại mật khẩu thành công!");
            EXPECT_EQ(AppPreferences::shared().tokenId(), token);
        }
    }
}

TEST_F(PasswordTest, AChangeReplyThatLandsAfterTheAccountLoggedOutLeavesTheNextAccountAlone) {
    Form f = open(Kind::Menu);
    ASSERT_TRUE(f.screen);
    // bob is added after open() so that he exists in the store for the log-in below.
    account->store().addAccount({"bob", "Bob#2024", "bob", "bob@example.test", "", 1});
    fill(f, "Alice#2024", "Fresh#2025", "Fresh#2025", "");
    // The change request is held at the service until releaseHolds(), so its reply arrives only
    // after bob has logged in.
    account->script(acct::Operation::NimbrelChangePassword, acct::ScriptedReply::hold());
    ASSERT_TRUE(landed(TestDriver::tap(f.button)));
    ASSERT_TRUE(waitUntil([&] { return account->heldCount() == 1; }));
    // Alice's change is still under way when the root goes back to log-in and bob signs in.
    home()->logOut();
    logIn("bob", "Bob#2024");
    ASSERT_TRUE(home());
    auto bobsToken = AppPreferences::shared().tokenId();

    account->releaseHolds();
    // Waits until the held reply is released and the form's loading has ended, so the form has
    // handled alice's reply before the checks below.
    ASSERT_TRUE(waitUntil([&] { return account->heldCount() == 0 && !f.screen->viewLoading(); }));
    EXPECT_TRUE(account->store().login("alice", "Fresh#2025").triple.ok()) << "the service made the change";
    EXPECT_EQ(AppPreferences::shared().userId(), "bob");
    EXPECT_EQ(AppPreferences::shared().tokenId(), bobsToken) << "alice's new token is not bob's";
}

TEST_F(PasswordTest, TheCountdownShowsSixtyToZeroThenTheLinkAndAResendRestartsIt) {
    for (Kind kind : {Kind::Forgot, Kind::FirstLogin}) {
        SCOPED_TRACE(nameOf(kind));
        Form f = open(kind);
        ASSERT_TRUE(f.screen);
        auto label = f.resetOTPLabel;
        auto gesture = label->gestureRecognizers().front();
        // Forgot resends through NimbrelForgotPassword, and first-login through NimbrelSendOtp.
        auto resend = kind == Kind::Forgot ? acct::Operation::NimbrelForgotPassword : acct::Operation::NimbrelSendOtp;

        // Checks the label's text and remaining seconds, its dark regular 12-point text without
        // underline, and that its gesture takes no tap.
        auto countsDown = [&](int seconds) {
            EXPECT_EQ(label->text(), "Gửi lại mã xác nhận sau " + std::to_string(seconds) + "s");
            EXPECT_EQ(f.secondsRemaining(), seconds);
            auto attributes = label->attributedText()->attributesAt(0);
            EXPECT_EQ(attributes.foregroundColor, EnumConstant::darkColor());
            EXPECT_EQ(attributes.font, EnumConstant::font(EnumConstant::kFontRegular, 12));
            EXPECT_FALSE(attributes.underlineStyle);
            EXPECT_FALSE(TestDriver::tap(gesture)) << "the label takes no touch during the countdown";
        };
        auto showsLink = [&] {
            EXPECT_EQ(label->text(), "Gửi lại mã xác nhận");
            auto attributes = label->attributedText()->attributesAt(0);
            EXPECT_EQ(attributes.foregroundColor, EnumConstant::redColor());
            EXPECT_EQ(attributes.font, EnumConstant::font(EnumConstant::kFontRegular, 12));
            EXPECT_EQ(attributes.underlineStyle, UnderlineStyleSingle);
            EXPECT_TRUE(label->isUserInteractionEnabled());
        };

        // The countdown starts at 60; after 1 s it reads 59 and after 59 s it reads 1. At 60 s it
        // reads 0 and still no resend has gone out. Only the next tick shows the link.
        countsDown(60);
        env.advance(1);
        countsDown(59);
        env.advance(58);
        countsDown(1);
        env.advance(1);
        countsDown(0);
        EXPECT_TRUE(account->recordedRequests(resend).empty());
        env.advance(1);  // the 61st tick
        showsLink();

        // A resend that goes through: a new code, and the countdown at 60 again.
        std::size_t sent = sentCount();
        ASSERT_TRUE(landed(TestDriver::tap(gesture)));
        ASSERT_TRUE(waitUntil([&] { return !f.screen->viewLoading(); }));
        ASSERT_EQ(account->recordedRequests(resend).size(), 1u);
        // Forgot's resend sends the account name, the platform and the vendor identifier.
        // First-login's resend sends the current token and a typeFor value.
        Value body = kind == Kind::Forgot
                         ? Value{{"userName", Value("alice")}, {"platform", Value("ios")},
                                 {"deviceId", Value(Application::shared().identifierForVendor())}}
                         : Value{{"tokenId", Value(AppPreferences::shared().tokenId().value_or(""))},
                                 {"typeFor", Value("changepass")}};
        EXPECT_EQ(lastBody(resend), body);
        EXPECT_EQ(sentCount(), sent + 1);
        // A successful resend restarts the countdown at 60 and ends on the link again 61 seconds
        // later.
        countsDown(60);
        env.advance(60);
        countsDown(0);
        env.advance(1);
        showsLink();

        // A resend that fails leaves the link.
        for (bool transfer : {true, false}) {
            account->script(resend, transfer ? acct::ScriptedReply::drop()
                                             : acct::ScriptedReply::withTriple({"ERROR", "11", "Tài khoản không tồn tại"}));
            ASSERT_TRUE(landed(TestDriver::tap(gesture)));
            ASSERT_TRUE(waitUntil([&] { return !f.screen->viewLoading(); }));
            if (transfer) EXPECT_EQ(toastShown(f), kBusy);
            else EXPECT_TRUE(TestDriver::chooseAlertAction("OK"));
            env.advance(2);
            showsLink();
        }
    }
}

TEST_F(PasswordTest, TheCodeRequestSendsTheTrimmedAccountAndGoesOnOnlyWhenTheCodeWentOut) {
    // No open() here. The test walks from the log-in screen to the code request itself.
    startAccountService();
    launch();
    ASSERT_TRUE(landed(TestDriver::tapView(loginScreen()->forgotPasswordLabel())));
    auto screen = std::dynamic_pointer_cast<SendOTPViewController>(topScreen());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->titleLabel()->text(), "Quên mật khẩu");
    EXPECT_EQ(screen->titleLabel()->textColor(), EnumConstant::redColor());
    EXPECT_EQ(screen->accountViewTextField()->titleLabel()->text(), "Tài khoản");
    EXPECT_EQ(screen->accountViewTextField()->textField()->maxLength(), 200);
    EXPECT_EQ(screen->confirmButton()->currentTitle(), "Gửi mã xác nhận");
    // Named account_ so it does not hide the fixture's account member.
    auto account_ = screen->accountViewTextField();

    // Whitespace alone keeps the send button off. '  ghost\t' turns it on even though the service
    // refuses that account further down.
    type(account_, " \t ");
    EXPECT_FALSE(screen->isEnabledConfirmButton());
    EXPECT_FALSE(screen->confirmButton()->isEnabled());
    EXPECT_EQ(screen->confirmButton()->backgroundColor(), EnumConstant::lightGrayColor());
    setField(account_, "  ghost\t");
    EXPECT_TRUE(screen->isEnabledConfirmButton());
    EXPECT_EQ(screen->confirmButton()->backgroundColor(), EnumConstant::redColor());

    struct Case {
        const char* name;
        std::optional<acct::ScriptedReply> script;
        bool toast;
        std::string message;
    };
    // The unknown account gets no script, so the service's own refusal answers it in an alert. The
    // dropped connection shows the busy toast. Both leave the code-request screen on top.
    const Case failures[] = {
        {"unknown account", std::nullopt, false, "Tài khoản không tồn tại"},
        {"connection dropped", acct::ScriptedReply::drop(), true, kBusy},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        if (c.script) account->script(acct::Operation::NimbrelForgotPassword, *c.script);
        ASSERT_TRUE(landed(TestDriver::tap(screen->confirmButton())));
        ASSERT_TRUE(waitUntil([&] { return !screen->viewLoading(); }));
        EXPECT_EQ(topScreen(), screen);
        if (c.toast) {
            EXPECT_EQ(screen->toastView()->message(), c.message);
        } else {
            ASSERT_TRUE(TestDriver::presentedAlert());
            EXPECT_EQ(TestDriver::presentedAlert()->message(), c.message);
            EXPECT_TRUE(TestDriver::chooseAlertAction("OK"));
        }
    }

    // The account typed with surrounding blanks and a tab must be sent as plain 'alice'. Requests
    // are cleared first, so lastBody sees only this submit.
    setField(account_, "  alice\t");
    account->clearRecordedRequests();
    ASSERT_TRUE(landed(TestDriver::tap(screen->confirmButton())));
    ASSERT_TRUE(waitUntil([&] { return !screen->viewLoading(); }));
    EXPECT_EQ(lastBody(acct::Operation::NimbrelForgotPassword),
              (Value{{"userName", Value("alice")}, {"platform", Value("ios")},
                     {"deviceId", Value(Application::shared().identifierForVendor())}}));
    auto next = std::dynamic_pointer_cast<ForgotPasswordViewController>(topScreen());
    ASSERT_TRUE(next);
    // The next screen carries the account name, with an empty token and empty password and code
    // fields.
    ChangePasswordAPIBody data = next->data();
    EXPECT_EQ(data.userName, "alice");
    EXPECT_EQ(data.tokenId, "");
    for (const std::string* field : {&data.password, &data.newPassword, &data.confirmNewPassword, &data.otp})
        EXPECT_EQ(*field, "");
    EXPECT_TRUE(next->model());
    EXPECT_TRUE(next->timerOtp()) << "the countdown runs: the code went out";
    // Back goes to the code request, and back again to the log-in screen.
    ASSERT_TRUE(TestDriver::tap(next->navigationBarView()->leftButton()));
    EXPECT_EQ(topScreen(), screen);
    ASSERT_TRUE(TestDriver::tap(screen->navigationBarView()->leftButton()));
    EXPECT_EQ(topScreen(), loginScreen());
}

TEST_F(PasswordTest, LeavingTheFirstLoginChangeAsksAndReturnsToLogInSignedOut) {
    Form f = open(Kind::FirstLogin);
    ASSERT_TRUE(f.screen);
    // None of the requests saved by open() is NimbrelSendOtp. The code came from the log-in, not
    // from the screen loading.
    for (const auto& r : openingRequests)
        EXPECT_NE(r.operation, acct::Operation::NimbrelSendOtp) << "the screen asks for no code when it loads";
    EXPECT_FALSE(sentCode("newbie", acct::AccountStore::kChangePassword).empty()) << "the log-in sent one";
    auto token = AppPreferences::shared().tokenId();
    ASSERT_TRUE(token);
    // An empty profile is stored so that the checks below can show leaving clears it as well.
    AppPreferences::shared().setUserInfo(UserInfoAPIResponse{});  // a profile, were there one
    auto back = std::dynamic_pointer_cast<ChangePasswordFirstViewController>(f.screen)->navigationBarView()->leftButton();
    // The first choice is the Cancel-styled action, which must keep the screen and the token. The
    // second is the Default-styled action, which must leave for log-in signed out. The back tap
    // asks the question each time.
    for (const char* choice : {"Bỏ qua", "Tiếp tục"}) {
        SCOPED_TRACE(choice);
        ASSERT_TRUE(landed(TestDriver::tap(back)));
        env.drain();
        auto alert = TestDriver::presentedAlert();
        ASSERT_TRUE(alert);
        // The question has no title, only a message.
        EXPECT_FALSE(alert->alertTitle());
        EXPECT_EQ(alert->message(), "Bạn có muốn đăng xuất không?");
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[0]->title(), "Bỏ qua");
        EXPECT_EQ(alert->actions()[0]->style(), AlertAction::Style::Cancel);
        EXPECT_EQ(alert->actions()[1]->title(), "Tiếp tục");
        EXPECT_EQ(alert->actions()[1]->style(), AlertAction::Style::Default);
        ASSERT_TRUE(TestDriver::chooseAlertAction(choice));
        env.drain();
        if (std::string(choice) == "Bỏ qua") {
            EXPECT_EQ(topScreen(), f.screen);
            EXPECT_EQ(AppPreferences::shared().tokenId(), token) << "staying keeps the account";
        }
    }
    EXPECT_EQ(topScreen(), loginScreen());
    // Leaving signs the account out, as log-out does: no token, user or profile is left for the
    // next account; the push state stays.
    const auto& p = AppPreferences::shared();
    EXPECT_FALSE(p.tokenId());
    EXPECT_FALSE(p.userId());
    EXPECT_FALSE(p.userInfo());
    EXPECT_EQ(p.isResetFCM(), true);
    waitUntil([] { return true; });
    // Nothing was recorded since open() cleared the requests, so signing out here contacts no
    // service.
    EXPECT_TRUE(account->recordedRequests().empty()) << "leaving sends nothing";
    // Neither its countdown nor its model keeps the screen once it has left.
    std::weak_ptr<BaseViewController> left = f.screen;
    f = {};
    back.reset();
    env.advance(1);
    EXPECT_TRUE(left.expired());
}

}  // namespace
}  // namespace orvella::testing
