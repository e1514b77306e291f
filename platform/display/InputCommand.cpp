/*
 * Turns a page's JSON input into a command and carries it out against the UI. parse checks the
 * kind and body, keeps only the fields allowed for that kind and refuses with a sentence
 * otherwise; it needs only the screen size and touches no view. perform lays out the shown views
 * and then delivers the tap, scroll, typing, key, alert button, web layout or app transition
 * through UserInput and the snapshot's references. It answers with outcome JSON saying whether the
 * input landed, why not, and on what.
 */
#include "platform/display/InputCommand.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/display/ViewTreeSnapshot.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/web/WebView.h"

namespace platform::display {

using nlohmann::json;
using namespace platform::ui;

namespace {

// Bytes below 0x20 and DEL count, while bytes from 0x80 up pass, so multibyte UTF-8 text is kept;
// typing refuses these, so Enter and Backspace arrive only as keys.
bool hasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The reply of most inputs: landed always, refusal and reason only when it did not land, target
// when a view was hit, and accepted when a count is given, e.g.
// {"landed":true,"target":...,"accepted":3}.
std::string outcomeJson(const TouchOutcome& outcome, std::optional<std::size_t> accepted = std::nullopt) {
    json out{{"landed", outcome.landed()}};
    if (!outcome.landed()) {
        out["refusal"] = touchRefusalName(outcome.refusal);
        out["reason"] = outcome.reason;
    }
    if (outcome.hitView) out["target"] = HitTest::describe(outcome.hitView);
    if (accepted) out["accepted"] = *accepted;
    return out.dump();
}

std::shared_ptr<TextField> editingField() {
    return std::dynamic_pointer_cast<TextField>(View::currentFirstResponder());
}

TouchOutcome nothingEditing() {
    return TouchOutcome::refused(TouchRefusal::NothingToTouch, "no text field is editing: tap one first");
}

// The field typing goes into: the first responder, when it is the field the page showed as
// editing (when the page named one). Else the refusal.
std::shared_ptr<TextField> typingTarget(std::optional<std::uint64_t> named, TouchOutcome* refusal) {
    // A named field that resolves to another view, or to none, is refused rather than typed into
    // whichever field holds the caret now.
    auto field = editingField();
    if (!field) {
        *refusal = nothingEditing();
        return nullptr;
    }
    if (named && ViewTreeSnapshot::fieldWithRef(*named) != field) {
        *refusal = TouchOutcome::refused(TouchRefusal::NotShown,
                                         "the field the page showed as editing is not editing now (" +
                                             HitTest::describe(field) + " is)");
        return nullptr;
    }
    return field;
}

TouchOutcome alertButton(long index) {
    // A visible alert view takes the click in preference to a presented alert controller.
    if (UserInput::visibleAlertView()) return UserInput::clickAlertViewButton(index);
    auto alert = UserInput::presentedAlert();
    if (!alert) return TouchOutcome::refused(TouchRefusal::NotShown, "no alert is shown");
    // An index past the alert's actions is refused before its buttons are searched, e.g. index 2
    // of a two-action alert.
    if (index >= static_cast<long>(alert->actions().size()))
        return TouchOutcome::refused(TouchRefusal::NothingToTouch, "the alert has no button " + std::to_string(index));
    // The button is found by a tag equal to the index, within the alert's loaded view only; an
    // unloaded view or no such tag ends in the NotShown refusal below.
    if (auto root = alert->viewIfLoaded())
        for (auto& b : root->findSubviews<Button>())
            if (b->tag() == index) return UserInput::tap(b);
    return TouchOutcome::refused(TouchRefusal::NotShown, "the alert shows no button " + std::to_string(index));
}

}  // namespace

std::optional<InputCommand> InputCommand::parse(std::string_view kind, std::string_view body, Size screen, std::string* error) {
    // Each refusal writes its sentence through error when one is given, and yields no command.
    auto refuse = [&](std::string why) -> std::optional<InputCommand> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    InputCommand c;
    if (kind == "tap") c.kind_ = Kind::Tap;
    else if (kind == "scroll") c.kind_ = Kind::Scroll;
    else if (kind == "type") c.kind_ = Kind::Type;
    else if (kind == "key") c.kind_ = Kind::Key;
    else if (kind == "alert") c.kind_ = Kind::AlertButton;
    else if (kind == "web-layout") c.kind_ = Kind::WebLayout;
    else if (kind == "app") c.kind_ = Kind::App;
    else return refuse("there is no input \"" + std::string(kind) + "\"");

    // Parses without exceptions: malformed JSON gives a discarded value, which is refused here
    // together with top-level arrays, strings and numbers.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return refuse("the body is not a JSON object");

    // seen must be an unsigned integer, so a negative or fractional number is refused; when it is
    // absent the member stays unset.
    if (auto seen = j.find("seen"); seen != j.end()) {
        if (!seen->is_number_unsigned()) return refuse("\"seen\" must be the number of a state the page drew");
        c.seen_ = seen->get<std::uint64_t>();
    }
    if (auto start = j.find("start"); start != j.end()) {
        // A start longer than 64 bytes is refused without being kept; start() texts are 32 digits.
        if (!start->is_string() || start->get_ref<const std::string&>().size() > 64)
            return refuse("\"start\" must be the start the page drew");
        c.start_ = start->get<std::string>();
    }
    if (auto field = j.find("field"); field != j.end()) {
        // A field named with any other kind is refused rather than ignored.
        if (c.kind_ != Kind::Type && c.kind_ != Kind::Key) return refuse("only typing and keys name a \"field\"");
        if (!field->is_number_unsigned()) return refuse("\"field\" must be the reference of a field the page drew");
        c.field_ = field->get<std::uint64_t>();
    }
    // Shared by tap and scroll: both coordinates must be finite and within [0, width) by [0,
    // height), so on a 390 by 844 screen x 390 is refused and 389.5 is kept.
    auto point = [&](const std::string& what) -> std::optional<std::string> {
        auto x = j.find("x"), y = j.find("y");
        if (x == j.end() || y == j.end() || !x->is_number() || !y->is_number())
            return what + " needs the numbers \"x\" and \"y\"";
        double px = x->get<double>(), py = y->get<double>();
        if (!std::isfinite(px) || !std::isfinite(py) || px < 0 || py < 0 || px >= screen.width || py >= screen.height)
            return std::string("the point lies outside the screen");
        c.point_ = Point{px, py};
        return std::nullopt;
    };

    switch (c.kind_) {
        case Kind::Tap: {
            if (auto why = point("a tap")) return refuse(*why);
            break;
        }
        case Kind::Scroll: {
            if (auto why = point("a scroll")) return refuse(*why);
            auto dx = j.find("dx"), dy = j.find("dy");
            if (dx == j.end() || dy == j.end() || !dx->is_number() || !dy->is_number())
                return refuse("a scroll needs the numbers \"dx\" and \"dy\"");
            double x = dx->get<double>(), y = dy->get<double>();
            // Each axis is bounded separately by kMaxScroll; NaN is refused by isfinite first,
            // because its comparison with the bound would be false and let it pass.
            if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > kMaxScroll || std::abs(y) > kMaxScroll)
                return refuse("a scroll moves at most " + std::to_string(static_cast<int>(kMaxScroll)) + " points at once");
            c.delta_ = Point{x, y};
            break;
        }
        case Kind::WebLayout: {
            auto ref = j.find("ref"), load = j.find("load"), width = j.find("width"), height = j.find("height");
            if (ref == j.end() || !ref->is_number_unsigned() || load == j.end() || !load->is_number_unsigned())
                return refuse("a web layout needs the web view's \"ref\" and \"load\"");
            if (width == j.end() || height == j.end() || !width->is_number() || !height->is_number())
                return refuse("a web layout needs the numbers \"width\" and \"height\"");
            double w = width->get<double>(), h = height->get<double>();
            if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || w > kMaxContent || h > kMaxContent)
                return refuse("the content's size is out of range");
            c.ref_ = ref->get<std::uint64_t>();
            // load is clamped to 2^30 before it is narrowed to int, so 5000000000 becomes
            // 1073741824 instead of wrapping.
            c.load_ = static_cast<int>(std::min<std::uint64_t>(load->get<std::uint64_t>(), 1u << 30));
            c.size_ = Size{w, h};
            break;
        }
        case Kind::Type: {
            auto text = j.find("text");
            if (text == j.end() || !text->is_string()) return refuse("typing needs the text \"text\"");
            c.text_ = text->get<std::string>();
            // Empty text is refused, and kMaxTextBytes bounds UTF-8 bytes, not characters.
            if (c.text_.empty()) return refuse("the text is empty");
            if (c.text_.size() > kMaxTextBytes) return refuse("the text is too long");
            if (hasControlCharacter(c.text_)) return refuse("the text holds control characters: send keys as \"key\"");
            // paste keeps its default when absent; only a JSON boolean sets it.
            if (auto paste = j.find("paste"); paste != j.end()) {
                if (!paste->is_boolean()) return refuse("\"paste\" must be true or false");
                c.paste_ = paste->get<bool>();
            }
            break;
        }
        case Kind::Key: {
            auto key = j.find("key");
            if (key == j.end() || !key->is_string()) return refuse("a key needs its name \"key\"");
            const auto& name = key->get_ref<const std::string&>();
            // The match is exact and case-sensitive, so "enter" is refused.
            if (name == "Backspace") c.key_ = Key::Backspace;
            else if (name == "Enter") c.key_ = Key::Enter;
            else return refuse("the key must be \"Backspace\" or \"Enter\"");
            break;
        }
        case Kind::App: {
            auto action = j.find("action");
            if (action == j.end() || !action->is_string()) return refuse("leaving the app needs its \"action\"");
            const auto& name = action->get_ref<const std::string&>();
            if (name == "leave") c.appAction_ = AppAction::Leave;
            else if (name == "return") c.appAction_ = AppAction::Return;
            else return refuse("the action must be \"leave\" or \"return\"");
            break;
        }
        case Kind::AlertButton: {
            auto index = j.find("index");
            // index must be a JSON integer from 0 to 1000, so 1.0 and negatives are refused, and
            // the bound keeps the narrowing to long lossless.
            if (index == j.end() || !index->is_number_integer() || index->get<long long>() < 0 || index->get<long long>() > 1000)
                return refuse("an alert button needs its index \"index\" (0, 1, ...)");
            c.index_ = static_cast<long>(index->get<long long>());
            break;
        }
    }
    return c;
}

bool InputCommand::isKind(std::string_view kind) {
    // Must list the same names parse accepts; the server asks it first, so an unknown kind gets
    // 404 before its body is parsed.
    for (const char* k : {"tap", "scroll", "type", "key", "alert", "web-layout", "app"})
        if (kind == k) return true;
    return false;
}

std::string InputCommand::perform() const {
    // The screen lays out what changed before it delivers the next touch, so a tap meets the
    // views where the page drew them (not a bar button whose item was just replaced, say).
    ViewTreeSnapshot::layOutShown();
    switch (kind_) {
        case Kind::Tap: return outcomeJson(UserInput::tapAt(point_));
        case Kind::Scroll: {
            auto outcome = UserInput::scrollAt(point_, delta_);
            // The outcome JSON is parsed back so that, when the hit view is a scroll view, the
            // offset the scroll left can be added as [x, y].
            json out = json::parse(outcomeJson(outcome));
            if (auto scroll = std::dynamic_pointer_cast<ScrollView>(outcome.hitView)) {
                Point offset = scroll->contentOffset();
                out["offset"] = json::array({offset.x, offset.y});
            }
            return out.dump();
        }
        case Kind::WebLayout: {
            // The web view is found by the reference the page drew; a load count that has moved on
            // means the size was measured for other content, and it is dropped.
            auto web = ViewTreeSnapshot::webViewWithRef(ref_);
            if (!web) return outcomeJson(TouchOutcome::refused(TouchRefusal::NotShown, "the web view is gone"));
            if (web->loadCount() != load_)
                return outcomeJson(TouchOutcome::refused(TouchRefusal::NotShown, "the web view has loaded other content since"));
            auto scroll = web->scrollView();
            scroll->setContentSize(size_);
            // Content that shrank takes the offset back within its end.
            Point offset = scroll->contentOffset(), max = scroll->maximumContentOffset(), min = scroll->minimumContentOffset();
            Point kept{std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
            if (kept.x != offset.x || kept.y != offset.y) scroll->setContentOffset(kept);
            // Success is reported as a landing on the web view at the zero point.
            return outcomeJson(TouchOutcome::landedOn(web, Point{}));
        }
        case Kind::Type: {
            TouchOutcome refusal;
            auto field = typingTarget(field_, &refusal);
            // A refused target still reports accepted 0, so a type reply always carries a count.
            if (!field) return outcomeJson(refusal, 0);
            if (paste_) {
                auto outcome = UserInput::pasteText(field, text_);
                // A paste that lands counts all its grapheme clusters as accepted; typing reports
                // instead how many the field took.
                return outcomeJson(outcome, outcome.landed() ? Text::graphemeCount(text_) : 0);
            }
            auto typed = UserInput::typeText(field, text_);
            return outcomeJson(typed.outcome, typed.accepted);
        }
        case Kind::Key: {
            TouchOutcome refusal;
            auto field = typingTarget(field_, &refusal);
            if (!field) return outcomeJson(refusal);
            return outcomeJson(key_ == Key::Backspace ? UserInput::deleteBackward(field) : UserInput::pressReturn(field));
        }
        case Kind::AlertButton: return outcomeJson(alertButton(index_));
        case Kind::App: {
            auto& app = Application::shared();
            // Any action other than Leave makes the app active; the reply gives the state the
            // application reports afterwards, not the one asked for.
            if (appAction_ == AppAction::Leave) app.enterBackground();
            else app.becomeActive();
            return json{{"landed", true}, {"app", app.applicationState() == Application::State::Active ? "active" : "background"}}.dump();
        }
    }
    return outcomeJson(TouchOutcome::refused(TouchRefusal::NothingToTouch, "unknown input"));
}

}  // namespace platform::display
