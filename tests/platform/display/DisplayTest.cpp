#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "DisplayTestSupport.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/RequestGuard.h"
#include "platform/display/ShownViews.h"
#include "platform/display/ViewTreeSnapshot.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/localauth/Authenticator.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureMetadataOutput.h"
#include "platform/media/CaptureSession.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Font.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TargetAction.h"
#include "platform/ui/TextField.h"
#include "platform/web/WebView.h"

namespace {

using namespace display_test;
using namespace platform::ui;
using platform::display::DisplayOptions;
using platform::display::RequestGuard;
using platform::foundation::RunLoop;
using platform::localauth::Authenticator;
using nlohmann::json;

std::string tapAt(double x, double y) { return json{{"x", x}, {"y", y}}.dump(); }

// The node of the snapshot whose label, button or field shows the text; null when none.
json findShown(const json& view, const std::string& text) {
    json found;
    forEachNode(view, [&](const json& n) {
        if (!found.is_null()) return;
        if ((n.contains("label") && n["label"]["text"] == text) || (n.contains("button") && n["button"]["title"] == text) ||
            (n.contains("field") && (n["field"]["placeholder"] == text || n["field"]["text"] == text)))
            found = n;
    });
    return found;
}

using DisplayTest = DisplayFixture;

// A tap at a point goes to what a person's finger would meet there: the topmost view that takes
// touches, through hidden, transparent and no-touch views, and never through a cover.
TEST_F(DisplayTest, TapAtAPointReachesTheTopmostViewThatTakesTouches) {
    struct Case {
        const char* name;
        std::function<void(View& screen, Rect under, int* over)> cover;  // lays something over the button
        bool underTapped;
        bool overTapped;
        const char* refusal;  // when the tap lands on nothing that reacts
    };
    const Rect under(20, 100, 120, 44);
    const std::vector<Case> cases = {
        {"nothing over it", [](View&, Rect, int*) {}, true, false, nullptr},
        {"a button on top wins", [this](View& s, Rect r, int* over) { s.addSubview(countingButton("Trên", r, over)); }, false, true, nullptr},
        {"a hidden button takes none",
         [this](View& s, Rect r, int* over) {
             auto b = countingButton("Ẩn", r, over);
             b->setHidden(true);
             s.addSubview(b);
         },
         true, false, nullptr},
        {"a transparent button takes none",
         [this](View& s, Rect r, int* over) {
             auto b = countingButton("Trong", r, over);
             b->setAlpha(0);
             s.addSubview(b);
         },
         true, false, nullptr},
        {"a label lets the touch through",
         [](View& s, Rect r, int*) {
             auto l = std::make_shared<Label>(r);
             l->setText("Nhãn");
             s.addSubview(l);
         },
         true, false, nullptr},
        {"a cover swallows the tap",
         [](View& s, Rect, int*) { s.addSubview(std::make_shared<View>(Rect(0, 0, 375, 812))); }, false, false, "declined"},
        {"a cover inside a hidden container takes none",
         [](View& s, Rect, int*) {
             auto box = std::make_shared<View>(Rect(0, 0, 375, 812));
             box->addSubview(std::make_shared<View>(Rect(0, 0, 375, 812)));
             box->setHidden(true);
             s.addSubview(box);
         },
         true, false, nullptr},
        {"a disabled button on top refuses",
         [this](View& s, Rect r, int* over) {
             auto b = countingButton("Tắt", r, over);
             b->setEnabled(false);
             s.addSubview(b);
         },
         false, false, "disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = newScreen();
        int underTaps = 0, overTaps = 0;
        s->addSubview(countingButton("Dưới", under, &underTaps));
        c.cover(*s, under, &overTaps);

        auto reply = post("/input/tap", tapAt(under.midX(), under.midY()));
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto outcome = reply.json();
        EXPECT_EQ(underTaps, c.underTapped ? 1 : 0);
        EXPECT_EQ(overTaps, c.overTapped ? 1 : 0);
        EXPECT_EQ(outcome["landed"], c.refusal == nullptr) << reply.body;
        if (c.refusal) { EXPECT_EQ(outcome["refusal"], c.refusal) << reply.body; }
        // The page draws at least the state after the tap.
        EXPECT_GE(outcome["seq"].get<std::uint64_t>(), 1u);
    }
}

// The page draws the laid-out tree; a tap meets the same tree, even when the app changed it
// since the last look and nothing has laid it out yet: a bar item replaced by another with
// the same title (as a screen does when it shows its bar items again) gets no tap, the new
// one does.
TEST_F(DisplayTest, TapMeetsTheTreeLaidOutAsThePageDrawsIt) {
    auto s = newScreen();
    auto bar = std::make_shared<NavigationBar>(Rect(0, 44, 375, 44));
    s->addSubview(bar);
    auto item = std::make_shared<NavigationItem>();
    bar->setTopItem(item);
    int oldTaps = 0, newTaps = 0;
    auto counting = [](int* taps) {
        return TargetAction::block("count", [taps](const platform::foundation::ObjectRef&) { ++*taps; });
    };
    auto first = BarButtonItem::withTitle("HUỶ", BarButtonItem::Style::Plain, counting(&oldTaps));
    item->setRightBarButtonItem(first);
    json shown = findShown(state()["view"], "HUỶ");
    ASSERT_FALSE(shown.is_null()) << "the bar shows its item";

    item->setRightBarButtonItem(BarButtonItem::withTitle("HUỶ", BarButtonItem::Style::Plain, counting(&newTaps)));
    bar->setNeedsLayout();
    auto reply = post("/input/tap", tapAt(bar->frame().maxX() - 20, bar->frame().midY()));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["landed"], true) << reply.body;
    EXPECT_EQ(newTaps, 1);
    EXPECT_EQ(oldTaps, 0);
}

TEST_F(DisplayTest, PageAndInputRefuseForeignHostsAndOrigins) {
    int taps = 0;
    screen()->addSubview(countingButton("Gửi", Rect(20, 100, 120, 44), &taps));
    const std::string port = std::to_string(display->port());
    const std::string own = "127.0.0.1:" + port;
    struct Case {
        std::map<std::string, std::string> headers;
        int status;
    };
    const std::vector<Case> cases = {
        {{{"Host", own}}, 200},
        {{{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, 200},
        {{{"Host", own}, {"Origin", "http://" + own}}, 200},
        {{{"Host", own}, {"Origin", "https://evil.example"}}, 403},
        {{{"Host", own}, {"Origin", "null"}}, 403},
        {{{"Host", own}, {"Origin", "http://127.0.0.1:1"}}, 403},
        {{{"Host", own}, {"Origin", "https://" + own}}, 403},
        {{{"Host", "evil.example:" + port}}, 403},
        {{{"Host", "127.0.0.1.evil.example:" + port}}, 403},
        {{{"Host", "127.0.0.1"}}, 403},
    };
    int expectedTaps = 0;
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [k, v] : c.headers) trace += k + ": " + v + "; ";
        SCOPED_TRACE(trace);
        Request page{"GET", "/", "", "", c.headers};
        auto served = send(page);
        EXPECT_EQ(served.status, c.status);
        if (c.status == 200) {
            EXPECT_NE(served.body.find("<div id=\"screen\""), std::string::npos);
            EXPECT_EQ(served.headers["X-Frame-Options"], "DENY");
            EXPECT_NE(served.headers["Content-Security-Policy"].find("frame-ancestors 'none'"), std::string::npos);
        }
        Request tap{"POST", "/input/tap", tapAt(80, 122), "application/json", c.headers};
        auto reply = send(tap);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 200) ++expectedTaps;
        EXPECT_EQ(taps, expectedTaps);
        EXPECT_EQ(send({"GET", "/state", "", "", c.headers}).status, c.status);
    }

    // The same rules, asked directly, for names a browser could send.
    RequestGuard guard(8700);
    EXPECT_TRUE(guard.isOwnHost("LOCALHOST:8700"));
    EXPECT_FALSE(guard.isOwnHost("[::1]:8700"));
    EXPECT_FALSE(guard.isOwnHost("localhost:87000"));
    EXPECT_FALSE(guard.isOwnHost(""));
    EXPECT_TRUE(RequestGuard(80).isOwnHost("localhost"));
    EXPECT_FALSE(guard.isOwnOrigin("http://localhost:8700/"));
    EXPECT_TRUE(guard.refusal("10.0.0.5", "127.0.0.1:8700", std::nullopt).has_value());
    EXPECT_TRUE(guard.refusal("127.0.0.1", std::nullopt, std::nullopt).has_value());
    EXPECT_FALSE(guard.refusal("127.0.0.1", "127.0.0.1:8700", std::nullopt).has_value());
}

TEST_F(DisplayTest, MalformedInputGetsA400AndChangesNothing) {
    int taps = 0;
    screen()->addSubview(countingButton("Gửi", Rect(20, 100, 120, 44), &taps));
    auto field = std::make_shared<TextField>(Rect(20, 200, 200, 40));
    field->setPlaceholder("Mã");
    screen()->addSubview(field);
    ASSERT_EQ(post("/input/tap", tapAt(60, 220)).json()["landed"], true);
    ASSERT_TRUE(field->isFirstResponder());
    auto alert = AlertController::make("Lỗi", "Thử lại", AlertController::Style::Alert);
    int chosen = 0;
    alert->addAction(AlertAction::make("OK", AlertAction::Style::Default, [&](auto&) { ++chosen; }));

    struct Case {
        const char* path;
        std::string body;
        std::string contentType = "application/json";
    };
    const std::vector<Case> cases = {
        {"/input/tap", "not json"},
        {"/input/tap", "[80, 122]"},
        {"/input/tap", R"({"x": "80", "y": 122})"},
        {"/input/tap", R"({"x": 80})"},
        {"/input/tap", R"({"x": -1, "y": 122})"},
        {"/input/tap", R"({"x": 80, "y": 812})"},
        {"/input/tap", R"({"x": 1e400, "y": 122})"},
        {"/input/tap", tapAt(80, 122), "text/plain"},
        {"/input/type", R"({"text": 5})"},
        {"/input/type", R"({"text": ""})"},
        {"/input/type", R"({"text": "ab\u0001"})"},
        {"/input/type", R"({"text": "ab\n"})"},
        {"/input/type", R"({"text": "ab", "paste": "yes"})"},
        {"/input/type", json{{"text", std::string(5000, 'a')}}.dump()},
        {"/input/type", std::string("{\"text\": \"\xC3\x28\"}")},
        {"/input/key", R"({"key": "F5"})"},
        {"/input/key", R"({})"},
        {"/input/alert", R"({"index": -1})"},
        {"/input/alert", R"({"index": 0.5})"},
        {"/input/alert", R"({"index": "0"})"},
        {"/prompt", R"({"id": 1, "answer": "maybe"})"},
        {"/prompt", R"({"answer": "allow"})"},
        {"/prompt", R"({"id": -1, "answer": "allow"})"},
        {"/camera", ""},
        {"/camera", "GIF89a not a picture", "image/gif"},
        {"/camera", "\x89PNG\r\n\x1a\n truncated", "image/png"},
    };
    display->refresh();
    auto before = display->sequence();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body.substr(0, 60));
        auto reply = send({"POST", c.path, c.body, c.contentType});
        EXPECT_EQ(reply.status, 400) << reply.body;
        auto error = reply.json();
        ASSERT_TRUE(error.is_object()) << reply.body;
        EXPECT_FALSE(error["error"].get<std::string>().empty());
    }
    EXPECT_EQ(send({"POST", "/input/swipe", tapAt(80, 122)}).status, 404);
    env.drain();
    display->refresh();
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(display->sequence(), before);

    // Well-formed input still works afterwards.
    EXPECT_EQ(post("/input/type", R"({"text": "42"})").json()["accepted"], 2);
    EXPECT_EQ(field->text(), "42");
}

// What the page draws of a small window: texts with their fonts and colours, fields with their
// placeholders and secure entry (the secret itself never leaves the process), pictures by
// name, no hidden view, and an alert with its buttons over everything.
TEST_F(DisplayTest, SnapshotShowsWhatTheWindowShows) {
    Font::registerFont("Display-Test-Bold");
    auto title = std::make_shared<Label>(Rect(16, 60, 343, 30));
    title->setText("Xin chào");
    title->setTextColor(Color::rgb255(0xDA, 0x30, 0x3B));
    title->setFont(Font::namedOrSystem("FS-Missing-Bold", 14));
    screen()->addSubview(title);
    auto named = std::make_shared<Label>(Rect(16, 90, 343, 20));
    named->setText("Tên");
    named->setFont(Font::namedOrSystem("Display-Test-Bold", 12));
    screen()->addSubview(named);
    auto user = std::make_shared<TextField>(Rect(16, 120, 343, 44));
    user->setPlaceholder("Tên đăng nhập");
    user->setBorderStyle(TextBorderStyle::RoundedRect);
    screen()->addSubview(user);
    auto password = std::make_shared<TextField>(Rect(16, 180, 343, 44));
    password->setPlaceholder("Mật khẩu");
    password->setSecureTextEntry(true);
    password->setText("s3crét");
    screen()->addSubview(password);
    auto hidden = std::make_shared<Label>(Rect(16, 240, 343, 20));
    hidden->setText("Không thấy");
    auto box = std::make_shared<View>(Rect(0, 230, 375, 40));
    box->setHidden(true);
    box->addSubview(hidden);
    screen()->addSubview(box);
    auto card = std::make_shared<View>(Rect(16, 300, 343, 100));
    card->setBackgroundColor(Color::whiteColor());
    card->layer().cornerRadius = 12;
    card->layer().borderWidth = 1;
    card->layer().borderColor = Color::rgb255(0xE4, 0xE6, 0xEC);
    auto icon = std::make_shared<ImageView>(std::make_shared<Image>("ic_menu", Size{24, 24}));
    icon->setFrame(Rect(8, 8, 24, 24));
    card->addSubview(icon);
    screen()->addSubview(card);

    auto alert = AlertController::make("Thông báo", "Thiết bị đã đăng ký", AlertController::Style::Alert);
    alert->addAction(AlertAction::make("Huỷ", AlertAction::Style::Cancel));
    alert->addAction(AlertAction::make("Đồng ý", AlertAction::Style::Default));
    window->rootViewController()->presentViewController(alert, false);
    env.drain();

    auto stateNow = state();
    ASSERT_TRUE(stateNow.is_object());
    EXPECT_EQ(stateNow.dump().find("s3cr"), std::string::npos);
    const json& view = stateNow["view"];
    EXPECT_EQ(view["screen"], (json{{"width", 375}, {"height", 812}}));

    auto t = findShown(view, "Xin chào");
    ASSERT_TRUE(t.is_object());
    EXPECT_EQ(t["frame"], json::array({16, 60, 343, 30}));
    EXPECT_EQ(t["label"]["color"], "#DA303B");
    EXPECT_EQ(t["label"]["font"]["size"], 14);
    EXPECT_EQ(t["label"]["font"]["system"], true);
    EXPECT_EQ(t["label"]["font"]["fallback"], true);
    auto n = findShown(view, "Tên");
    ASSERT_TRUE(n.is_object());
    EXPECT_EQ(n["label"]["font"]["name"], "Display-Test-Bold");
    EXPECT_EQ(n["label"]["font"]["fallback"], false);

    auto u = findShown(view, "Tên đăng nhập");
    ASSERT_TRUE(u.is_object());
    EXPECT_EQ(u["field"]["secure"], false);
    EXPECT_EQ(u["field"]["border"], "rounded");
    auto p = findShown(view, "Mật khẩu");
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["field"]["secure"], true);
    EXPECT_EQ(p["field"]["text"], "\u2022\u2022\u2022\u2022\u2022\u2022");

    EXPECT_TRUE(findShown(view, "Không thấy").is_null());
    bool sawCard = false, sawIcon = false;
    forEachNode(view, [&](const json& node) {
        if (node.contains("cornerRadius") && node["cornerRadius"] == 12) {
            sawCard = true;
            EXPECT_EQ(node["border"], (json{{"width", 1}, {"color", "#E4E6EC"}}));
            EXPECT_EQ(node["background"], "#FFFFFF");
        }
        if (node.contains("imageView") && node["imageView"]["image"].value("name", "") == "ic_menu") sawIcon = true;
    });
    EXPECT_TRUE(sawCard);
    EXPECT_TRUE(sawIcon);

    // The alert lies on the window above the screen, with its title, message and buttons.
    for (const char* text : {"Thông báo", "Thiết bị đã đăng ký", "Huỷ", "Đồng ý"}) EXPECT_TRUE(findShown(view, text).is_object()) << text;
    const auto& top = view["window"]["children"].back();
    EXPECT_EQ(top["frame"], json::array({0, 0, 375, 812}));
    EXPECT_TRUE(findShown(json{{"window", top}, {"alertViews", json::array()}}, "Đồng ý").is_object());
}

// Positions and sizes, rounded to hundredths, take a short way to their text; every number reads
// back as the same double and keeps the text of the general form (the shortest, ".0" after a
// whole number), so that a look at an unchanged window gives the same text as before.
TEST(ViewTreeSnapshotNumbers, TextReadsBackAsTheSameNumber) {
    using platform::display::ViewTreeSnapshot;
    auto general = [](double v) {
        char buffer[32];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        std::string text(buffer, end);
        if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
        return text;
    };
    auto check = [&](double v) {
        const std::string text = ViewTreeSnapshot::numberText(v);
        ASSERT_EQ(text, general(v)) << v;
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    };
    // Every hundredth near zero, then a sample out to and past the short way's bound.
    for (long long c = -30000; c <= 30000; ++c) check(static_cast<double>(c) / 100);
    for (long long c = -1200000; c <= 1200000; c += 97) check(static_cast<double>(c) / 100);
    for (double v : {-0.0, 0.005, 1e-7, 1.0 / 3, 9999.995, 9999.99, 10000.0, 100000.0, 123456.78, 1e21, -2.5e-300}) check(v);
    EXPECT_EQ(ViewTreeSnapshot::numberText(-0.0), "-0.0");
    EXPECT_EQ(ViewTreeSnapshot::numberText(12.5), "12.5");
    EXPECT_EQ(ViewTreeSnapshot::numberText(375), "375.0");
    EXPECT_EQ(ViewTreeSnapshot::numberText(std::nan("")), "null");
    EXPECT_EQ(ViewTreeSnapshot::numberText(-INFINITY), "null");
}

class Refusing : public TextFieldDelegate {
public:
    int changes = 0, returns = 0;
    bool shouldChangeCharactersInRange(const std::shared_ptr<TextField>&, Range, const std::string& replacement) override {
        return replacement.find_first_of("0123456789") == std::string::npos;
    }
    bool textFieldShouldReturn(const std::shared_ptr<TextField>&) override {
        ++returns;
        return true;
    }
};

// Texts travel exactly, escapes and all; a byte that is no part of valid UTF-8 shows as U+FFFD
// and the rest of the screen is drawn all the same.
TEST_F(DisplayTest, SnapshotCarriesAnyTextAndReplacesBrokenUtf8) {
    auto broken = std::make_shared<Label>(Rect(16, 60, 343, 30));
    broken->setText(std::string("Hu\xE1\xBB\xB7 \xFF\"q\"\\\x01\n"));
    screen()->addSubview(broken);
    auto after = std::make_shared<Label>(Rect(16, 90, 343, 30));
    after->setText("Sau");
    screen()->addSubview(after);
    env.drain();

    auto stateNow = state();
    ASSERT_TRUE(stateNow.is_object());
    EXPECT_FALSE(findShown(stateNow["view"], "Hu\xE1\xBB\xB7 \xEF\xBF\xBD\"q\"\\\x01\n").is_null());
    EXPECT_FALSE(findShown(stateNow["view"], "Sau").is_null());
}

TEST_F(DisplayTest, TypingGoesToTheFirstResponderThroughItsDelegate) {
    auto field = std::make_shared<TextField>(Rect(20, 200, 300, 40));
    field->setPlaceholder("Họ tên");
    auto delegate = std::make_shared<Refusing>();
    field->setDelegate(delegate);
    field->addTarget(TargetAction::block("changed", [&](auto&) { ++delegate->changes; }), ControlEventEditingChanged);
    screen()->addSubview(field);

    auto none = post("/input/type", R"({"text": "a"})").json();
    EXPECT_EQ(none["landed"], false);
    EXPECT_EQ(none["accepted"], 0);
    // What the person reads speaks of fields, not of taps.
    EXPECT_EQ(none["message"], "No field is editing: tap one, then type.") << none;

    ASSERT_EQ(post("/input/tap", tapAt(100, 220)).json()["landed"], true);
    auto typed = post("/input/type", R"({"text": "Hà1n"})").json();
    EXPECT_EQ(typed["landed"], true);
    EXPECT_EQ(typed["accepted"], 3);
    EXPECT_EQ(field->text(), "Hàn");
    EXPECT_EQ(delegate->changes, 3);
    EXPECT_EQ(post("/input/key", R"({"key": "Backspace"})").json()["landed"], true);
    EXPECT_EQ(field->text(), "Hà");
    EXPECT_EQ(post("/input/type", R"({"text": "ng 2", "paste": true})").json()["landed"], false);
    EXPECT_EQ(post("/input/type", R"({"text": "ng", "paste": true})").json()["landed"], true);
    EXPECT_EQ(field->text(), "Hàng");
    EXPECT_EQ(post("/input/key", R"({"key": "Enter"})").json()["landed"], true);
    EXPECT_EQ(delegate->returns, 1);
    // The reply says what was typed into, never the text itself.
    auto reply = post("/input/type", R"({"text": "xyz"})");
    EXPECT_EQ(reply.body.find("xyz"), std::string::npos);
    field->setText("");
    auto empty = post("/input/key", R"({"key": "Backspace"})").json();
    EXPECT_EQ(empty["refusal"], "declined") << empty;
    EXPECT_EQ(empty["message"], "There is nothing to delete in the field.") << empty;
}

// Typing into a field that something lies over is refused, and the person reads what lies there:
// an alert asks to be answered, anything else to be closed (neither is the key prompt).
TEST_F(DisplayTest, TypingUnderWhatLiesOverTheFieldSaysWhatLiesThere) {
    auto field = std::make_shared<TextField>(Rect(20, 200, 300, 40));
    field->setPlaceholder("Họ tên");
    screen()->addSubview(field);
    ASSERT_EQ(post("/input/tap", tapAt(100, 220)).json()["landed"], true);

    struct Case {
        const char* name;
        std::function<std::function<void()>()> layOver;  // returns how to take it away
        const char* words;
    };
    const std::vector<Case> cases = {
        {"an alert",
         [this] {
             auto alert = AlertController::make("Xác nhận", "Tiếp tục?", AlertController::Style::Alert);
             alert->addAction(AlertAction::make("OK", AlertAction::Style::Default, nullptr));
             window->rootViewController()->presentViewController(alert, false);
             return std::function<void()>([this] { window->rootViewController()->dismissViewControllerAnimated(false); });
         },
         "An alert lies over the field: answer it, then type."},
        {"a view laid on the window",
         [this] {
             auto cover = std::make_shared<View>(Rect(0, 0, 375, 812));
             window->addSubview(cover);
             return std::function<void()>([cover] { cover->removeFromSuperview(); });
         },
         "Something lies over the field: close it, then type."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto takeAway = c.layOver();
        env.drain();
        display->refresh();
        for (const char* input : {"/input/type", "/input/key"}) {
            auto reply = post(input, std::string(input) == "/input/type" ? R"({"text": "a"})" : R"({"key": "Backspace"})").json();
            EXPECT_EQ(reply["landed"], false) << reply;
            EXPECT_EQ(reply["refusal"], "covered") << reply;
            EXPECT_EQ(reply["message"], c.words) << reply;
        }
        EXPECT_EQ(field->text(), "");
        takeAway();
        env.drain();
        display->refresh();
        EXPECT_EQ(post("/input/type", R"({"text": "a"})").json()["landed"], true) << "the field takes typing again";
        field->setText("");
    }
}

class ClickRecorder : public AlertViewDelegate {
public:
    std::vector<long> clicked;
    void clickedButtonAtIndex(const std::shared_ptr<AlertView>&, long index) override { clicked.push_back(index); }
};

TEST_F(DisplayTest, AlertButtonsByIndex) {
    EXPECT_EQ(post("/input/alert", R"({"index": 0})").json()["refusal"], "not shown");

    std::vector<std::string> chosen;
    auto alert = AlertController::make("Xác nhận", std::nullopt, AlertController::Style::ActionSheet);
    for (const char* title : {"Huỷ", "Đồng ý"})
        alert->addAction(AlertAction::make(title, AlertAction::Style::Default, [&](const auto& a) { chosen.push_back(a->title()); }));
    window->rootViewController()->presentViewController(alert, false);
    env.drain();
    display->refresh();
    env.advance(DisplayOptions{}.answerDelay);  // a person reads it first
    EXPECT_EQ(post("/input/alert", R"({"index": 2})").json()["refusal"], "nothing to touch");
    EXPECT_EQ(post("/input/alert", R"({"index": 1})").json()["landed"], true);
    env.drain();
    EXPECT_EQ(chosen, std::vector<std::string>{"Đồng ý"});
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);

    // A legacy alert view lies over everything, presented alerts included.
    auto recorder = std::make_shared<ClickRecorder>();
    auto legacy = std::make_shared<AlertView>("Cũ", "Tin nhắn", recorder, "Đóng", std::vector<std::string>{"Mở"});
    legacy->show();
    display->refresh();
    env.advance(DisplayOptions{}.answerDelay);
    EXPECT_EQ(post("/input/alert", R"({"index": 1})").json()["landed"], true);
    EXPECT_EQ(recorder->clicked, std::vector<long>{1});
    EXPECT_FALSE(legacy->isVisible());
}

TEST_F(DisplayTest, PromptBlocksTheAskingThreadUntilThePageAnswers) {
    const std::vector<std::pair<const char*, Authenticator::Answer>> cases = {
        {"allow", Authenticator::Answer::Succeed},
        {"cancel", Authenticator::Answer::Cancel},
        {"wrong", Authenticator::Answer::Fail},
    };
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer);
        auto asked = std::async(std::launch::async, [] { return Authenticator::shared().ask("Xác thực để ký yêu cầu"); });
        json shown;
        ASSERT_TRUE(env.pump([&] {
            shown = send({"GET", "/state"}).json()["prompt"];
            return shown.is_object();
        }));
        EXPECT_EQ(shown["reason"], "Xác thực để ký yêu cầu");
        EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        env.advance(DisplayOptions{}.answerDelay);  // the person reads it first
        auto id = shown["id"].get<std::uint64_t>();
        EXPECT_EQ(post("/prompt", json{{"id", id + 100}, {"answer", answer}}.dump()).status, 409);
        EXPECT_EQ(post("/prompt", json{{"id", id}, {"answer", answer}}.dump()).status, 200);
        EXPECT_EQ(asked.get(), expected);
        EXPECT_TRUE(send({"GET", "/state"}).json()["prompt"].is_null());
        // The same answer again (the second click of a double click on Allow) finds the prompt
        // gone, and the person is told so in plain words.
        auto again = post("/prompt", json{{"id", id}, {"answer", answer}}.dump());
        ASSERT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(again.json()["landed"], false) << again.body;
        EXPECT_EQ(again.json()["refusal"], "answered") << again.body;
        EXPECT_EQ(again.json()["message"], "That prompt was answered already.") << again.body;
        EXPECT_EQ(post("/prompt", json{{"id", id + 100}, {"answer", answer}}.dump()).status, 409);
    }

    // A prompt still waiting when the display stops is cancelled; later asks go back to the
    // scripted answers.
    auto asked = std::async(std::launch::async, [] { return Authenticator::shared().ask("Dừng"); });
    ASSERT_TRUE(env.pump([&] { return send({"GET", "/state"}).json()["prompt"].is_object(); }));
    display->stop();
    EXPECT_EQ(asked.get(), Authenticator::Answer::Cancel);
    EXPECT_EQ(Authenticator::shared().ask("Sau"), Authenticator::Answer::Succeed);
}

// While the main thread waits for a person (a prompt asked on it), the page is still served
// from the last look at the screen, and the prompt can be answered; the prompt covers the
// screen: a tap is refused with the reason, at once, and is not kept to run after the prompt.
TEST_F(DisplayTest, PromptCoversTheScreenWhileTheMainThreadWaitsForAPerson) {
    int taps = 0;
    screen()->addSubview(countingButton("Ký", Rect(20, 100, 120, 44), &taps));
    display->refresh();
    const int port = display->port();

    std::atomic<int> pageStatus{0}, answerStatus{0};
    json tapReply;
    std::atomic<bool> sawScreen{false};
    std::thread person([&] {
        json shown;
        for (int i = 0; i < 500 && !shown.is_object(); ++i) {
            shown = DisplayFixture::sendFrom(port, {"GET", "/state"}).json()["prompt"];
            if (!shown.is_object()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pageStatus = DisplayFixture::sendFrom(port, {"GET", "/"}).status;
        auto stateNow = DisplayFixture::sendFrom(port, {"GET", "/state"}).json();
        sawScreen = findShown(stateNow["view"], "Ký").is_object();
        auto tap = DisplayFixture::sendFrom(port, {"POST", "/input/tap", tapAt(80, 122)});
        tapReply = tap.status == 200 ? tap.json() : json{{"status", tap.status}};
        env.clock().advance(DisplayOptions{}.answerDelay);  // the person reads the prompt first
        if (shown.is_object())
            answerStatus = DisplayFixture::sendFrom(port, {"POST", "/prompt", json{{"id", shown["id"]}, {"answer", "allow"}}.dump()}).status;
    });
    // The main thread itself asks and waits.
    EXPECT_EQ(Authenticator::shared().ask("Mở khoá"), Authenticator::Answer::Succeed);
    person.join();
    EXPECT_EQ(pageStatus, 200);
    EXPECT_TRUE(sawScreen);
    EXPECT_EQ(tapReply.value("landed", true), false) << tapReply;
    EXPECT_EQ(tapReply.value("refusal", ""), "covered") << tapReply;
    EXPECT_EQ(tapReply.value("reason", ""), "the key prompt covers the screen") << tapReply;
    EXPECT_EQ(answerStatus, 200);
    env.drain();
    EXPECT_EQ(taps, 0) << "a tap refused under the prompt ran after it";
}

// A double tap on a button that asks for the key prompt: the first tap is answered as soon as
// it was delivered (the prompt is its outcome), with the screen as it is under the prompt; the
// second is refused because the prompt covers the screen; an input that was already waiting
// for the main thread when the prompt came up is refused too and never runs. One prompt, one
// action.
TEST_F(DisplayTest, DoubleTapGivesOnePromptAndTheSecondTapIsRefused) {
    // This test counts the main queue's work; the display's periodic look would be counted too.
    auto o = options();
    o.refreshInterval = 600;
    startDisplay(o);
    int signs = 0, taps = 0;
    auto sign = countingButton("AUTHORISE", Rect(20, 700, 335, 50), &signs);
    sign->addTarget(TargetAction::block("sign", [this, &signs](const platform::foundation::ObjectRef&) {
                        if (signs > 1) return;  // a second signing would ask again (and wait for nobody)
                        auto cover = std::make_shared<Label>(Rect(20, 300, 335, 30));
                        cover->setText("Đang ký…");
                        screen()->addSubview(cover);
                        Authenticator::shared().ask("Ký yêu cầu");
                    }),
                    ControlEventTouchUpInside);
    screen()->addSubview(sign);
    screen()->addSubview(countingButton("Khác", Rect(20, 100, 120, 44), &taps));
    display->refresh();
    const int port = display->port();
    const std::uint64_t drawn = display->sequence();

    auto first = std::async(std::launch::async, [&] {
        return DisplayFixture::sendFrom(port, {"POST", "/input/tap", json{{"x", 187}, {"y", 725}, {"seen", drawn}}.dump()});
    });
    // The first tap is being carried out (the main thread waits in the prompt) when its answer
    // comes; the main thread cannot pump meanwhile, so the rest runs on the person's side.
    std::thread person([&] {
        auto reply = first.get();
        EXPECT_EQ(reply.status, 200) << reply.body;
        auto delivered = reply.status == 200 ? reply.json() : json::object();
        EXPECT_EQ(delivered["landed"], true) << reply.body;
        EXPECT_EQ(delivered["prompt"], true) << reply.body;
        EXPECT_EQ(delivered["target"], "Button \"AUTHORISE\"") << reply.body;
        // The page sees the screen as it is under the prompt.
        auto stateNow = DisplayFixture::sendFrom(port, {"GET", "/state"}).json();
        EXPECT_TRUE(stateNow["prompt"].is_object());
        EXPECT_TRUE(findShown(stateNow["view"], "Đang ký…").is_object()) << "the page shows a screen the app has left";
        auto second = DisplayFixture::sendFrom(port, {"POST", "/input/tap", json{{"x", 187}, {"y", 725}}.dump()}).json();
        EXPECT_EQ(second["refusal"], "covered") << second;
        EXPECT_EQ(second["reason"], "the key prompt covers the screen") << second;
        EXPECT_EQ(second["message"], "Answer the key prompt first.") << second;
        env.clock().advance(DisplayOptions{}.answerDelay);
        DisplayFixture::sendFrom(port, {"POST", "/prompt", json{{"id", stateNow["prompt"]["id"]}, {"answer", "allow"}}.dump()});
    });
    EXPECT_TRUE(env.pump([&] { return signs >= 1; }));
    person.join();
    env.drain();
    EXPECT_EQ(signs, 1);

    // An input that waits for the busy main thread when the prompt comes up is refused then.
    RunLoop::main().post([] { Authenticator::shared().ask("Ký lần nữa"); });
    auto waiting = std::async(std::launch::async, [port] {
        return DisplayFixture::sendFrom(port, {"POST", "/input/tap", tapAt(80, 122)});
    });
    std::thread answerer([this, port] {
        json shown;
        for (int i = 0; i < 500 && !shown.is_object(); ++i) {
            shown = DisplayFixture::sendFrom(port, {"GET", "/state"}).json()["prompt"];
            if (!shown.is_object()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        env.clock().advance(DisplayOptions{}.answerDelay);
        if (shown.is_object())
            DisplayFixture::sendFrom(port, {"POST", "/prompt", json{{"id", shown["id"]}, {"answer", "cancel"}}.dump()});
    });
    // Runs the ask once the tap waits behind it (the server thread queues it).
    for (int i = 0; i < 5000 && RunLoop::main().pendingWorkCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(RunLoop::main().pendingWorkCount(), 2u);
    env.drain();
    answerer.join();
    auto refused = waiting.get().json();
    EXPECT_EQ(refused["reason"], "the key prompt covers the screen") << refused;
    env.drain();
    EXPECT_EQ(taps, 0) << "an input queued before the prompt ran after it";
}

// The page names the state it drew when the person tapped; a tap that meets a screen the page
// has not drawn is refused, and its reply names the newer state for the page to draw.
TEST_F(DisplayTest, TapOnAnOlderScreenIsRefusedAndNamesTheNewerState) {
    int oldTaps = 0, newTaps = 0;
    auto button = countingButton("Cũ", Rect(20, 100, 120, 44), &oldTaps);
    screen()->addSubview(button);
    display->refresh();
    const std::uint64_t drawn = state()["seq"].get<std::uint64_t>();

    button->removeFromSuperview();
    screen()->addSubview(countingButton("Mới", Rect(20, 100, 120, 44), &newTaps));
    auto stale = post("/input/tap", json{{"x", 80}, {"y", 122}, {"seen", drawn}}.dump()).json();
    EXPECT_EQ(stale["landed"], false) << stale;
    EXPECT_EQ(stale["refusal"], "stale") << stale;
    EXPECT_GT(stale["seq"].get<std::uint64_t>(), drawn);
    EXPECT_EQ(oldTaps + newTaps, 0);
    EXPECT_TRUE(findShown(send({"GET", "/state"}).json()["view"], "Mới").is_object()) << "the newer state is served";

    auto fresh = post("/input/tap", json{{"x", 80}, {"y", 122}, {"seen", stale["seq"]}}.dump()).json();
    EXPECT_EQ(fresh["landed"], true) << fresh;
    EXPECT_EQ(newTaps, 1);
}

// A double tap on a button that brings up an alert or the key prompt: the second tap, made where
// the finger was, must not answer what the person has not read. A tap (or an alert button, or
// the prompt's answer) counts only once the page had drawn what it answers and that has been
// shown for the double-tap interval; earlier ones are refused in plain words and it stays.
TEST_F(DisplayTest, AlertsAndThePromptAreAnsweredOnlyOnceShownForTheDoubleTapInterval) {
    const double interval = DisplayOptions{}.answerDelay;
    std::vector<std::string> chosen;
    auto alert = AlertController::make("Xác nhận", "Huỷ yêu cầu?", AlertController::Style::Alert);
    alert->addAction(AlertAction::make("Có", AlertAction::Style::Default, [&](const auto& a) { chosen.push_back(a->title()); }));
    display->refresh();
    const std::uint64_t before = display->sequence();
    window->rootViewController()->presentViewController(alert, false);
    env.drain();
    json yes = findShown(state()["view"], "Có");
    ASSERT_TRUE(yes.is_object());
    const std::uint64_t drawn = display->sequence();
    std::optional<Point> at;
    for (auto& b : alert->view()->findSubviews<Button>())
        if (b->currentTitle() == "Có") at = b->convertPointToWindow(Point{b->bounds().midX(), b->bounds().midY()});
    ASSERT_TRUE(at);
    auto tapOnAlert = [&](std::optional<std::uint64_t> seen) {
        json body{{"x", at->x}, {"y", at->y}};
        if (seen) body["seen"] = *seen;
        return post("/input/tap", body.dump()).json();
    };
    // The interval is time that passes: the wall clock set forward lets no answer in early, and
    // set back holds none off.
    constexpr double kHour = 3600;
    struct Case {
        const char* name;
        double wallStep;                    // the wall clock set forward or back first
        double wait;                        // since the alert was first shown
        std::optional<std::uint64_t> seen;  // the state the tap names
        const char* refusal;                // nullptr: it answers the alert
    };
    const std::vector<Case> cases = {
        {"the double tap's second tap", 0, 0, drawn, "early"},
        {"the second tap, the wall clock set forward an hour", kHour, 0, drawn, "early"},
        {"just before the interval", 0, interval * 0.9, drawn, "early"},
        {"a tap from a page that had not drawn it", 0, interval * 0.2, before, "stale"},
        {"a deliberate tap after reading it, the wall clock an hour behind", -2 * kHour, interval * 0.1, drawn, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.clock().stepWallClock(c.wallStep);
        env.advance(c.wait);
        json reply = tapOnAlert(c.seen);
        if (c.refusal) {
            EXPECT_EQ(reply["landed"], false) << reply;
            EXPECT_EQ(reply["refusal"], c.refusal) << reply;
            EXPECT_TRUE(chosen.empty());
            EXPECT_EQ(window->rootViewController()->presentedViewController(), alert) << "the alert stays";
            // The person reads plain words; the technical detail stays in the reply's reason.
            EXPECT_FALSE(reply.value("message", "").empty()) << reply;
            EXPECT_EQ(reply.value("message", "").find("state"), std::string::npos) << reply;
        } else {
            EXPECT_EQ(reply["landed"], true) << reply;
        }
    }
    env.drain();
    EXPECT_EQ(chosen, std::vector<std::string>{"Có"});

    // The key prompt: its answer counts only for the prompt the page drew, once it has been
    // shown for the interval; an early answer leaves it waiting.
    auto asked = std::async(std::launch::async, [] { return Authenticator::shared().ask("Ký yêu cầu"); });
    json shown;
    ASSERT_TRUE(env.pump([&] {
        auto now = send({"GET", "/state"}).json();
        shown = now["prompt"];
        return shown.is_object();
    }));
    const std::uint64_t promptSeq = display->sequence();
    auto answer = [&](std::optional<std::uint64_t> seen) {
        json body{{"id", shown["id"]}, {"answer", "allow"}};
        if (seen) body["seen"] = *seen;
        return post("/prompt", body.dump());
    };
    auto early = answer(promptSeq);
    ASSERT_EQ(early.status, 200) << early.body;
    EXPECT_EQ(early.json()["refusal"], "early") << early.body;
    env.advance(interval);
    auto notDrawn = answer(promptSeq - 1);
    EXPECT_EQ(notDrawn.json()["refusal"], "not drawn") << notDrawn.body;
    EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "the prompt was answered early";
    EXPECT_TRUE(send({"GET", "/state"}).json()["prompt"].is_object()) << "the prompt stays";
    auto deliberate = answer(promptSeq);
    EXPECT_EQ(deliberate.json()["landed"], true) << deliberate.body;
    EXPECT_EQ(asked.get(), Authenticator::Answer::Succeed);
}

// Every state names the display's start; an input made on another start (the program restarted
// under the page), or naming a state the display has not reached, is refused before it reaches
// the app, and so is a scroll made on a screen the app has left.
TEST_F(DisplayTest, InputsOfAnotherStartOrOfAStateNotReachedAreRefused) {
    int taps = 0;
    screen()->addSubview(countingButton("Gửi", Rect(20, 100, 120, 44), &taps));
    auto web = platform::web::WebView::make(Rect(16, 300, 343, 300));
    web->loadHTMLString("<p>Dài</p>", std::nullopt);
    screen()->addSubview(web);
    env.drain();
    json now = state();
    const std::string start = now["start"];
    EXPECT_EQ(start.size(), 32u);
    EXPECT_EQ(start.find_first_not_of("0123456789abcdef"), std::string::npos) << start;
    const std::uint64_t seq = now["seq"];

    struct Case {
        const char* name;
        json body;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"another start", {{"x", 80}, {"y", 122}, {"seen", seq}, {"start", "0123456789abcdef0123456789abcdef"}}, "restarted"},
        {"the largest state", {{"x", 80}, {"y", 122}, {"seen", std::numeric_limits<std::uint64_t>::max()}, {"start", start}}, "unknown state"},
        {"a state far ahead", {{"x", 80}, {"y", 122}, {"seen", seq + 1000}}, "unknown state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = post("/input/tap", c.body.dump()).json();
        EXPECT_EQ(reply["landed"], false) << reply;
        EXPECT_EQ(reply["refusal"], c.refusal) << reply;
        EXPECT_EQ(reply["start"], start) << "the reply names the start to draw";
    }
    EXPECT_EQ(taps, 0);
    auto typed = post("/input/type", json{{"text", "a"}, {"start", "other"}}.dump()).json();
    EXPECT_EQ(typed["refusal"], "restarted") << typed;

    // A scroll names the state it was made on, as a tap does: the web view under it shows
    // another text since.
    const std::uint64_t drawn = state()["seq"];
    web->loadHTMLString("<p>Mới</p>", std::nullopt);
    env.drain();
    auto scroll = post("/input/scroll", json{{"x", 180}, {"y", 450}, {"dx", 0}, {"dy", 50}, {"seen", drawn}, {"start", start}}.dump()).json();
    EXPECT_EQ(scroll["refusal"], "stale") << scroll;
    auto fresh = post("/input/tap", json{{"x", 80}, {"y", 122}, {"seen", scroll["seq"]}, {"start", start}}.dump()).json();
    EXPECT_EQ(fresh["landed"], true) << fresh;
    EXPECT_EQ(taps, 1);
    // The page's own scrolls (a drag, the wheel) scroll on from where the last one left the
    // content; a tap made on the screen drawn before a scroll, where it meets moved content, is
    // stale (one beside it lands).
    json webNode;
    forEachNode(state()["view"], [&](const json& n) {
        if (n.contains("web")) webNode = n["web"];
    });
    ASSERT_TRUE(webNode.is_object());
    auto layout = post("/web-layout", json{{"ref", webNode["ref"]}, {"load", webNode["load"]}, {"width", 343}, {"height", 1000}}.dump());
    ASSERT_EQ(layout.json()["landed"], true) << layout.body;
    const std::uint64_t beforeScrolls = state()["seq"];
    for (int i = 0; i < 3; ++i) {
        auto moved = post("/input/scroll", json{{"x", 180}, {"y", 450}, {"dx", 0}, {"dy", 30}, {"seen", beforeScrolls}}.dump()).json();
        EXPECT_EQ(moved["landed"], true) << moved;
        EXPECT_EQ(moved["offset"], json::array({0, 30 * (i + 1)})) << moved;
    }
    auto afterScroll = post("/input/tap", json{{"x", 180}, {"y", 450}, {"seen", beforeScrolls}}.dump()).json();
    EXPECT_EQ(afterScroll["refusal"], "stale") << afterScroll;
    EXPECT_EQ(post("/input/tap", json{{"x", 80}, {"y", 122}, {"seen", beforeScrolls}}.dump()).json()["landed"], true);
    EXPECT_EQ(taps, 2);

    // Another start of the display has another identity.
    startDisplay(options());
    EXPECT_NE(state()["start"], start);
}

// The page's own typing changes the field it types into, not the screen: a tap made on the
// screen drawn before the typing still lands. Typing names the field the page showed as editing
// and goes nowhere else.
TEST_F(DisplayTest, OwnTypingLeavesTheNextTapFreshAndGoesOnlyIntoTheFieldShownEditing) {
    auto first = std::make_shared<TextField>(Rect(20, 100, 300, 40));
    first->setPlaceholder("Mật khẩu cũ");
    auto second = std::make_shared<TextField>(Rect(20, 200, 300, 40));
    second->setPlaceholder("Mật khẩu mới");
    int taps = 0;
    screen()->addSubview(first);
    screen()->addSubview(second);
    screen()->addSubview(countingButton("Đổi", Rect(20, 300, 120, 44), &taps));
    ASSERT_EQ(post("/input/tap", tapAt(100, 120)).json()["landed"], true);
    json drawn = state();
    const std::uint64_t seen = drawn["seq"];
    const std::uint64_t firstRef = findShown(drawn["view"], "Mật khẩu cũ")["field"]["ref"];
    const std::uint64_t secondRef = findShown(drawn["view"], "Mật khẩu mới")["field"]["ref"];
    ASSERT_NE(firstRef, secondRef);

    for (const char* key : {"1", "2", "3"}) EXPECT_EQ(post("/input/type", json{{"text", key}, {"field", firstRef}}.dump()).json()["landed"], true);
    EXPECT_EQ(post("/input/key", json{{"key", "Backspace"}, {"field", firstRef}}.dump()).json()["landed"], true);
    // The tap on the second field, made on the screen drawn before the typing.
    auto tap = post("/input/tap", json{{"x", 100}, {"y", 220}, {"seen", seen}}.dump()).json();
    EXPECT_EQ(tap["landed"], true) << tap;
    EXPECT_TRUE(second->isFirstResponder());
    // Typing meant for the first field (the page still showed it editing) goes nowhere.
    auto misplaced = post("/input/type", json{{"text", "x"}, {"field", firstRef}}.dump()).json();
    EXPECT_EQ(misplaced["landed"], false) << misplaced;
    EXPECT_EQ(misplaced["accepted"], 0);
    EXPECT_EQ(post("/input/type", json{{"text", "45"}, {"field", secondRef}}.dump()).json()["accepted"], 2);
    EXPECT_EQ(first->text(), "12");
    EXPECT_EQ(second->text(), "45");
    // The tap that put the caret into the second field changed nothing else either: a tap on the
    // button made on the screen drawn before all of it lands. Anything else the app changes
    // where the tap meets the screen is a change of the screen: a tap made on the screen drawn
    // before it is stale.
    auto button = post("/input/tap", json{{"x", 80}, {"y", 322}, {"seen", seen}}.dump()).json();
    EXPECT_EQ(button["landed"], true) << button;
    EXPECT_EQ(taps, 1);
    const std::uint64_t beforeChange = state()["seq"];
    std::dynamic_pointer_cast<Button>(HitTest::viewAtPoint(Point{80, 322}))->setTitle("Đã đổi", ControlStateNormal);
    auto stale = post("/input/tap", json{{"x", 80}, {"y", 322}, {"seen", beforeChange}}.dump()).json();
    EXPECT_EQ(stale["refusal"], "stale") << stale;
    EXPECT_EQ(taps, 1);
}

// A countdown's label counts the seconds once a second, elsewhere on the screen than the fields
// the person types into: a tap made on the screen drawn before a tick meets what the person saw
// and lands, and typing goes into the field it was typed into; the same when a button elsewhere
// becomes enabled as the wait ends (Resend). A tap where the screen changed is stale.
TEST_F(DisplayTest, ATickingCountdownLeavesTapsAndTypingWhereThePersonMeantThem) {
    auto password = std::make_shared<TextField>(Rect(20, 100, 300, 40));
    password->setPlaceholder("Mật khẩu mới");
    auto code = std::make_shared<TextField>(Rect(20, 160, 300, 40));
    code->setPlaceholder("Nhập mã xác nhận");
    auto countdown = std::make_shared<Label>(Rect(20, 210, 300, 20));
    countdown->setText("Gửi lại mã xác nhận sau 60s");
    int resends = 0;
    auto resend = countingButton("Gửi lại", Rect(20, 300, 120, 44), &resends);
    resend->setEnabled(false);
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{password, code, countdown, resend})
        screen()->addSubview(v);
    json drawn = state();
    const std::uint64_t passwordRef = findShown(drawn["view"], "Mật khẩu mới")["field"]["ref"];
    const std::uint64_t codeRef = findShown(drawn["view"], "Nhập mã xác nhận")["field"]["ref"];
    auto tapOn = [&](double x, double y, std::uint64_t seen) {
        return post("/input/tap", json{{"x", x}, {"y", y}, {"seen", seen}}.dump()).json();
    };

    // The person taps a field and types; the countdown ticks between what the page drew and the
    // tap's arrival.
    for (int round = 0; round < 4; ++round) {
        const std::uint64_t seen = state()["seq"];
        countdown->setText("Gửi lại mã xác nhận sau " + std::to_string(59 - round) + "s");
        display->refresh();
        const bool intoCode = round % 2 == 0;
        auto tap = tapOn(100, intoCode ? 180 : 120, seen);
        EXPECT_EQ(tap["landed"], true) << "round " << round << ": " << tap;
        const std::string key(1, static_cast<char>('a' + round));
        auto typed = post("/input/type", json{{"text", key}, {"field", intoCode ? codeRef : passwordRef}}.dump()).json();
        EXPECT_EQ(typed["accepted"], 1) << "round " << round << ": " << typed;
    }
    EXPECT_EQ(code->text(), "ac");
    EXPECT_EQ(password->text(), "bd");

    // The wait ends: Resend becomes enabled. A tap on a field lands; one on Resend, made while it
    // was drawn disabled, is stale, and the person taps again on what is there now.
    const std::uint64_t beforeResend = state()["seq"];
    resend->setEnabled(true);
    display->refresh();
    EXPECT_EQ(tapOn(100, 180, beforeResend)["landed"], true);
    EXPECT_TRUE(code->isFirstResponder());
    auto early = tapOn(80, 322, beforeResend);
    EXPECT_EQ(early["refusal"], "stale") << early;
    EXPECT_EQ(resends, 0);
    EXPECT_EQ(tapOn(80, 322, early["seq"])["landed"], true);
    EXPECT_EQ(resends, 1);
}

// Where two snapshots differ: each view that changed, at its old and its new place, and nothing
// else; a restacked view where it and its subviews lie, content cut where its scroll view clips
// it, and a transformed view anywhere.
TEST_F(DisplayTest, SnapshotsTellWhereTheScreenChanged) {
    auto label = std::make_shared<Label>(Rect(20, 100, 200, 30));
    label->setText("60s");
    auto moving = std::make_shared<View>(Rect(20, 200, 100, 40));
    moving->setBackgroundColor(Color::black());
    auto below = std::make_shared<View>(Rect(200, 300, 100, 100));
    below->setBackgroundColor(Color::redColor());
    auto above = std::make_shared<View>(Rect(250, 350, 100, 100));
    above->setBackgroundColor(Color::black());
    auto scroll = std::make_shared<platform::ui::ScrollView>(Rect(20, 500, 300, 200));
    scroll->setContentSize(Size{300, 1000});
    auto inner = std::make_shared<View>(Rect(0, 150, 300, 100));
    inner->setBackgroundColor(Color::black());
    scroll->addSubview(inner);
    auto turned = std::make_shared<View>(Rect(20, 720, 50, 50));
    turned->setBackgroundColor(Color::black());
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{label, moving, below, above, scroll, turned})
        screen()->addSubview(v);

    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<Point> changed, unchanged;
    };
    const std::vector<Case> cases = {
        {"a label's text", [&] { label->setText("59s"); }, {{30, 110}}, {{30, 210}, {210, 310}, {30, 660}}},
        {"a view moved", [&] { moving->setFrame(Rect(20, 250, 100, 40)); }, {{30, 210}, {30, 260}}, {{30, 110}, {30, 245}}},
        {"a view brought to the front", [&] { screen()->bringSubviewToFront(below); }, {{260, 360}, {210, 310}}, {{340, 440}, {30, 110}}},
        {"content its scroll view clips", [&] { inner->setBackgroundColor(Color::redColor()); }, {{30, 660}}, {{30, 730}, {30, 600}}},
        {"a transformed view", [&] { turned->setTransform(AffineTransform::rotation(0.5)); }, {{370, 10}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::display::ShownViews before, after;
        platform::display::ViewTreeSnapshot::take(&before);
        c.change();
        platform::display::ViewTreeSnapshot::take(&after);
        const auto areas = platform::display::ShownViews::changedAreas(before, after);
        auto changedAt = [&](Point p) {
            return std::any_of(areas.begin(), areas.end(), [&](const Rect& r) { return platform::display::touches(r, Rect(p, Size{})); });
        };
        for (Point p : c.changed) EXPECT_TRUE(changedAt(p)) << p.x << "," << p.y;
        for (Point p : c.unchanged) EXPECT_FALSE(changedAt(p)) << p.x << "," << p.y;
    }
}

// A menu or a screen laid over the screen asks the person nothing: a tap on it the moment it is
// drawn lands. An alert, a sheet or a legacy alert view (a modal view) takes an answer only once
// shown for the double-tap interval.
TEST_F(DisplayTest, OnlyWhatAsksTheTapperSomethingWaitsForTheDoubleTapInterval) {
    int rows = 0, cancels = 0;
    auto menu = std::make_shared<View>(Rect(0, 0, 300, 812));
    menu->setBackgroundColor(Color::whiteColor());
    menu->addSubview(countingButton("Đổi mật khẩu", Rect(20, 100, 200, 44), &rows));
    auto scanner = std::make_shared<ViewController>();
    scanner->view()->addSubview(countingButton("Cancel", Rect(20, 700, 120, 44), &cancels));
    struct Case {
        const char* what;
        std::function<void()> show;
        Point at;
        const int* taps;
    };
    const std::vector<Case> cases = {
        {"a side menu laid on the window", [&] { window->addSubview(menu); }, {100, 122}, &rows},
        {"a screen presented over the screen", [&] { window->rootViewController()->presentViewController(scanner, false); },
         {80, 722}, &cancels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        env.drain();
        const std::uint64_t drawn = state()["seq"];
        auto tap = post("/input/tap", json{{"x", c.at.x}, {"y", c.at.y}, {"seen", drawn}}.dump()).json();
        EXPECT_EQ(tap["landed"], true) << tap;
        EXPECT_EQ(*c.taps, 1);
    }

    // The modal ones wait.
    auto recorder = std::make_shared<ClickRecorder>();
    auto legacy = std::make_shared<AlertView>("Từ chối", "Từ chối yêu cầu?", recorder, "Không", std::vector<std::string>{"Có"});
    legacy->show();
    env.drain();
    const std::uint64_t shown = state()["seq"];
    auto early = post("/input/alert", json{{"index", 1}, {"seen", shown}}.dump()).json();
    EXPECT_EQ(early["refusal"], "early") << early;
    EXPECT_TRUE(recorder->clicked.empty());
}

// Leaving the app and coming back are a person's inputs: the application resigns active and
// goes to the background, then comes back and becomes active, with its delegate's handling of
// both; while it is away the screen takes no taps.
TEST_F(DisplayTest, LeavingTheAppAndComingBackRunTheApplicationsHandling) {
    class Recorder : public ApplicationDelegate {
    public:
        std::vector<std::string> calls;
        std::string className() const override { return "Recorder"; }
        void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
        void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
        void applicationWillEnterForeground(Application&) override { calls.push_back("foreground"); }
        void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
    };
    auto recorder = std::make_shared<Recorder>();
    Application::shared().launch(recorder);
    recorder->calls.clear();
    int taps = 0;
    screen()->addSubview(countingButton("Gửi", Rect(20, 100, 120, 44), &taps));

    const std::uint64_t drawnBeforeLeaving = state()["seq"].get<std::uint64_t>();
    auto left = post("/input/app", R"({"action": "leave"})").json();
    EXPECT_EQ(left["landed"], true) << left;
    EXPECT_EQ(Application::shared().applicationState(), Application::State::Background);
    EXPECT_EQ(state()["view"]["app"], "background");
    auto away = post("/input/tap", tapAt(80, 122)).json();
    EXPECT_EQ(away["refusal"], "background") << away;
    // A page that has not yet drawn the screen of the app away reads the same reason.
    away = post("/input/tap", json{{"x", 80}, {"y", 122}, {"seen", drawnBeforeLeaving}}.dump()).json();
    EXPECT_EQ(away["refusal"], "background") << away;
    EXPECT_EQ(taps, 0);

    EXPECT_EQ(post("/input/app", R"({"action": "return"})").json()["landed"], true);
    EXPECT_EQ(Application::shared().applicationState(), Application::State::Active);
    EXPECT_EQ(state()["view"]["app"], "active");
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"resign", "background", "foreground", "active"}));
    EXPECT_EQ(post("/input/tap", tapAt(80, 122)).json()["landed"], true);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(post("/input/app", R"({"action": "sleep"})").status, 400);
}

// A change reaches the page although the main queue is never empty (a look at the screen waits
// its turn behind the queued work, never behind all work to come).
TEST_F(DisplayTest, ChangesReachThePageWhileTheMainQueueIsBusy) {
    auto label = std::make_shared<Label>(Rect(20, 100, 300, 30));
    label->setText("Đang chờ");
    screen()->addSubview(label);
    display->refresh();
    const int port = display->port();
    auto stream = std::async(std::launch::async, [port] {
        return DisplayFixture::followEvents(port, [](const std::string& received) { return received.find("Đã đổi") == std::string::npos; });
    });
    label->setText("Đã đổi");
    // Work that queues more work, until the page has heard (or ten seconds have passed).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::function<void()> busy = [&] {
        if (stream.wait_for(std::chrono::seconds(0)) != std::future_status::ready && std::chrono::steady_clock::now() < until)
            RunLoop::main().post(busy);
    };
    RunLoop::main().post(busy);
    env.drain();
    const bool heard = stream.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    display->refresh();  // the page hears of it now in any case, so that the stream ends
    EXPECT_TRUE(heard) << "the page did not hear of the change while the queue was busy";
    EXPECT_NE(stream.get().find("Đã đổi"), std::string::npos);
}

// A change that work on the main queue made reaches the page as soon as the loop has run that
// work, not on the display's next look (here ten seconds away).
TEST_F(DisplayTest, ChangesMadeByMainQueueWorkReachThePageWithoutWaitingForTheNextLook) {
    DisplayOptions o = options();
    o.refreshInterval = 10;
    startDisplay(o);
    auto label = std::make_shared<Label>(Rect(20, 100, 300, 30));
    label->setText("Đang chờ");
    screen()->addSubview(label);
    env.drain();
    display->refresh();
    const auto before = display->sequence();
    RunLoop::main().post([label] { label->setText("Đã đổi"); });
    EXPECT_TRUE(env.pump([&] { return display->sequence() > before; }, 5)) << "the page heard only on the display's next look";
}

// The page hears of a change of the view tree without asking: the display looks at the tree
// on the main run loop's timer and sends the new state to every page that follows it.
TEST_F(DisplayTest, PagesFollowChangesThroughServerSentEvents) {
    auto label = std::make_shared<Label>(Rect(20, 100, 300, 30));
    label->setText("Đang chờ");
    screen()->addSubview(label);
    display->refresh();
    const int port = display->port();

    std::promise<void> firstSeen;
    auto first = firstSeen.get_future();
    auto stream = std::async(std::launch::async, [port, &firstSeen] {
        bool told = false;
        return DisplayFixture::followEvents(port, [&](const std::string& received) {
            if (!told && received.find("\n\n") != std::string::npos) {
                told = true;
                firstSeen.set_value();
            }
            return received.find("Đã đổi") == std::string::npos;
        });
    });
    ASSERT_TRUE(env.pump([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    label->setText("Đã đổi");
    ASSERT_TRUE(env.pump([&] { return stream.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    std::string events = stream.get();
    // The stream first tells the page how soon to open it again when it breaks.
    EXPECT_EQ(events.rfind("retry: 250\n\n", 0), 0u) << events.substr(0, 40);
    events.erase(0, events.find("\n\n") + 2);
    auto firstEvent = events.substr(0, events.find("\n\n"));
    EXPECT_EQ(firstEvent.rfind("event: state\ndata: {", 0), 0u) << firstEvent;
    EXPECT_NE(firstEvent.find("Đang chờ"), std::string::npos);
    EXPECT_NE(events.find("Đã đổi"), std::string::npos);
}

class CodeRecorder : public platform::media::MetadataOutputObjectsDelegate {
public:
    std::vector<std::string> texts;
    void captureOutput(platform::media::CaptureMetadataOutput&, const platform::media::MetadataObjects& objects,
                       const std::shared_ptr<platform::media::CaptureConnection>&) override {
        for (const auto& o : objects) texts.push_back(o->stringValue().value_or(""));
    }
};

TEST_F(DisplayTest, ChosenPictureIsTheCamerasNextFrame) {
    using namespace platform::media;
    auto png = qrPng("orvella-qr-7f3a");
    ASSERT_FALSE(png.empty());
    const std::string picture(png.begin(), png.end());
    EXPECT_EQ(send({"POST", "/camera", picture, "image/png"}).status, 409);

    auto camera = CaptureDevice::defaultDeviceWithMediaType(MediaTypeVideo);
    ASSERT_TRUE(camera);  // the display stands in for the camera
    auto session = CaptureSession::create();
    ASSERT_TRUE(session->addInput(CaptureDeviceInput::deviceInputWithDevice(camera)));
    auto output = std::make_shared<CaptureMetadataOutput>();
    ASSERT_TRUE(session->addOutput(output));
    auto recorder = std::make_shared<CodeRecorder>();
    output->setMetadataObjectsDelegate(recorder, &platform::foundation::DispatchQueue::main());
    ASSERT_TRUE(output->setMetadataObjectTypes({MetadataObjectTypeQRCode}));
    session->startRunning();
    EXPECT_EQ(state()["view"]["camera"], true);

    auto reply = send({"POST", "/camera", picture, "image/png"});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["codes"], 1);
    ASSERT_TRUE(env.pump([&] { return !recorder->texts.empty(); }));
    EXPECT_EQ(recorder->texts, std::vector<std::string>{"orvella-qr-7f3a"});

    session->stopRunning();
    EXPECT_EQ(send({"POST", "/camera", picture, "image/png"}).status, 409);
    display->stop();
    EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(MediaTypeVideo), nullptr);
}

TEST_F(DisplayTest, OptionsComeFromTheSettingsAndABusyPortIsReported) {
    using platform::foundation::Settings;
    using platform::foundation::Value;
    auto defaults = DisplayOptions::fromSettings();
    EXPECT_EQ(defaults.port, DisplayOptions::kDefaultPort);
    Settings::shared().set("display.port", Value(display->port()));
    Settings::shared().set("display.refresh_interval", Value(0.25));
    Settings::shared().set("display.prompt", Value(false));
    auto read = DisplayOptions::fromSettings();
    EXPECT_EQ(read.port, display->port());
    EXPECT_DOUBLE_EQ(read.refreshInterval, 0.25);
    EXPECT_FALSE(read.promptOnPage);
    for (Value bad : {Value(-1), Value(70000), Value("8800")}) {
        Settings::shared().set("display.port", bad);
        EXPECT_EQ(DisplayOptions::fromSettings().port, DisplayOptions::kDefaultPort);
    }
    Settings::shared().set("display.refresh_interval", Value(0));
    EXPECT_DOUBLE_EQ(DisplayOptions::fromSettings().refreshInterval, DisplayOptions{}.refreshInterval);

    std::string error;
    EXPECT_EQ(platform::display::Display::start(read, &error), nullptr);
    EXPECT_NE(error.find(std::to_string(display->port())), std::string::npos) << error;
    Settings::shared().set("display", Value());
}

}  // namespace

namespace {

std::string getRequest(int port, const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

}  // namespace

// Pages that went away free their event streams at once: a reload after many pages were
// closed gets its stream, with the current state, right away.
TEST_F(DisplayTest, EventStreamsOfPagesThatWentAwayAreReleasedAtOnce) {
    const int port = display->port();
    std::vector<std::unique_ptr<RawConnection>> pages;
    for (int i = 0; i < platform::display::DisplayServer::kMaxEventStreams; ++i) {
        pages.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(pages.back()->send(getRequest(port, "/events")));
        ASSERT_NE(pages.back()->readUntil("event: state", std::chrono::seconds(5)).find("event: state"), std::string::npos);
    }
    for (auto& p : pages) p->close();

    RawConnection reload(port);
    ASSERT_TRUE(reload.send(getRequest(port, "/events")));
    std::string answer = reload.readUntil("event: state", std::chrono::seconds(5));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("event: state"), std::string::npos);
}

// 48 clients that send their request heads a byte at a time and 100 idle sockets: the page's
// own requests are still answered at once; a head that takes longer than the header deadline
// has its connection closed; the display ends cleanly with all of them open.
TEST_F(DisplayTest, PageAnswersBesideSlowAndIdleConnections) {
    auto o = options();
    o.headerDeadline = 0.5;
    startDisplay(o);
    const int port = display->port();
    std::vector<std::unique_ptr<RawConnection>> idle, slow;
    for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<RawConnection>(port));
    const std::string head = getRequest(port, "/state");
    for (int i = 0; i < 48; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(slow.back()->send(head.substr(0, 3)));
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (auto& s : slow) s->send(head.substr(3 + round, 1));
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(3);
        client.set_read_timeout(3);
        auto reply = client.Get("/state");
        ASSERT_TRUE(reply) << "the page's request got no answer";
        EXPECT_EQ(reply->status, 200);
        EXPECT_NE(reply->body.find("\"seq\""), std::string::npos);
    }

    // A client that keeps sending its head slowly, a byte every tenth of a second, is cut off at
    // the header deadline however steadily it sends. (The display reads time on the test's
    // virtual clock; each byte wakes it to look.)
    RawConnection trickle(port);
    ASSERT_TRUE(trickle.send(head.substr(0, 1)));
    // The display reads its connections in the order it accepted them: once a later one is
    // answered, the first byte has been read, and the deadline counts from now.
    ASSERT_EQ(sendFrom(port, {"GET", "/state"}).status, 200);
    for (std::size_t i = 1; i <= 10; ++i) {
        env.clock().advance(0.1);
        trickle.send(head.substr(i, 1));  // fails once the display has closed the connection
    }
    EXPECT_TRUE(trickle.closedWithin(std::chrono::seconds(5))) << "a head that never ends kept its connection";

    display->stop();
    EXPECT_EQ(display->openConnections(), 0u);
    EXPECT_TRUE(idle.front()->closedWithin(std::chrono::seconds(2)));
    EXPECT_TRUE(slow.front()->closedWithin(std::chrono::seconds(2)));
}

// A request whose Content-Length cannot be used is answered 400, and its connection ends: the
// bytes after its head could not be told apart from the next request's.
TEST_F(DisplayTest, UnusableContentLengthsAreAnswered400) {
    const int port = display->port();
    for (const char* length : {"-5", "3x", "", "99999999999999999999"}) {
        SCOPED_TRACE(std::string("Content-Length: ") + length);
        RawConnection c(port);
        ASSERT_TRUE(c.send("POST /input/tap HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + length + "\r\n\r\n"));
        const std::string reply = c.readUntil("\r\n\r\n", std::chrono::seconds(3));
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 400") << reply;
        EXPECT_TRUE(c.closedWithin(std::chrono::seconds(3)));
    }
}

// A scroll at a point moves the scroll view there, within its content; the web view scrolls
// over the size the page reports for its laid-out content; the snapshot tells the offsets.
TEST_F(DisplayTest, ScrollsMoveTheScrollViewUnderThePointWithinItsContent) {
    auto web = platform::web::WebView::make(Rect(16, 100, 343, 300));
    web->loadHTMLString("<p>Một yêu cầu rất dài</p>", std::nullopt);
    screen()->addSubview(web);
    env.drain();
    auto shownWeb = [&] {
        json found;
        forEachNode(state()["view"], [&](const json& n) {
            if (n.contains("web")) found = n["web"];
        });
        return found;
    };
    json node = shownWeb();
    ASSERT_TRUE(node.is_object());
    EXPECT_EQ(node["content"], json::array({0, 0}));
    EXPECT_FALSE(node.contains("textSize"));
    // The text size the app asks the page's body for is drawn.
    web->evaluateJavaScript("document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '250%'");
    EXPECT_EQ(shownWeb()["textSize"], 250);
    auto scroll = [&](double dy) { return post("/input/scroll", json{{"x", 180}, {"y", 250}, {"dx", 0}, {"dy", dy}}.dump()).json(); };
    EXPECT_EQ(scroll(200)["offset"], json::array({0, 0})) << "content not laid out yet does not move";

    auto laidOut = post("/web-layout", json{{"ref", node["ref"]}, {"load", node["load"]}, {"width", 343}, {"height", 1000}}.dump());
    ASSERT_EQ(laidOut.json()["landed"], true) << laidOut.body;
    EXPECT_EQ(scroll(200)["offset"], json::array({0, 200}));
    EXPECT_EQ(scroll(5000)["offset"], json::array({0, 700})) << "stops at the content's end";
    EXPECT_EQ(scroll(-9000)["offset"], json::array({0, 0})) << "stops at the content's start";
    EXPECT_EQ(scroll(300)["target"], "ScrollView (0, 0, 343, 300)");
    EXPECT_EQ(shownWeb()["offset"], json::array({0, 300}));

    // A report for an older load, or a web view that is gone, changes nothing.
    web->loadHTMLString("<p>Khác</p>", std::nullopt);
    env.drain();
    EXPECT_EQ(post("/web-layout", json{{"ref", node["ref"]}, {"load", node["load"]}, {"width", 343}, {"height", 50}}.dump())
                  .json()["refusal"],
              "not shown");
    EXPECT_EQ(post("/input/scroll", json{{"x", 180}, {"y", 600}, {"dx", 0}, {"dy", 10}}.dump()).json()["refusal"],
              "nothing to touch");
    EXPECT_EQ(post("/input/scroll", json{{"x", 180}, {"y", 250}, {"dx", 0}, {"dy", 1e9}}.dump()).status, 400);
}
