#include "platform/display/InputCommand.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/display/ViewTreeSnapshot.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"

namespace platform::display {

using nlohmann::json;
using namespace platform::ui;

namespace {

bool hasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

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

TouchOutcome alertButton(long index) {
    if (TestDriver::visibleAlertView()) return TestDriver::clickAlertViewButton(index);
    auto alert = TestDriver::presentedAlert();
    if (!alert) return TouchOutcome::refused(TouchRefusal::NotShown, "no alert is shown");
    if (index >= static_cast<long>(alert->actions().size()))
        return TouchOutcome::refused(TouchRefusal::NothingToTouch, "the alert has no button " + std::to_string(index));
    if (auto root = alert->viewIfLoaded())
        for (auto& b : root->findSubviews<Button>())
            if (b->tag() == index) return TestDriver::tap(b);
    return TouchOutcome::refused(TouchRefusal::NotShown, "the alert shows no button " + std::to_string(index));
}

}  // namespace

std::optional<InputCommand> InputCommand::parse(std::string_view kind, std::string_view body, Size screen, std::string* error) {
    auto refuse = [&](std::string why) -> std::optional<InputCommand> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    InputCommand c;
    if (kind == "tap") c.kind_ = Kind::Tap;
    else if (kind == "type") c.kind_ = Kind::Type;
    else if (kind == "key") c.kind_ = Kind::Key;
    else if (kind == "alert") c.kind_ = Kind::AlertButton;
    else return refuse("there is no input \"" + std::string(kind) + "\"");

    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return refuse("the body is not a JSON object");

    switch (c.kind_) {
        case Kind::Tap: {
            auto x = j.find("x"), y = j.find("y");
            if (x == j.end() || y == j.end() || !x->is_number() || !y->is_number())
                return refuse("a tap needs the numbers \"x\" and \"y\"");
            double px = x->get<double>(), py = y->get<double>();
            if (!std::isfinite(px) || !std::isfinite(py) || px < 0 || py < 0 || px >= screen.width || py >= screen.height)
                return refuse("the point lies outside the screen");
            c.point_ = Point{px, py};
            break;
        }
        case Kind::Type: {
            auto text = j.find("text");
            if (text == j.end() || !text->is_string()) return refuse("typing needs the text \"text\"");
            c.text_ = text->get<std::string>();
            if (c.text_.empty()) return refuse("the text is empty");
            if (c.text_.size() > kMaxTextBytes) return refuse("the text is too long");
            if (hasControlCharacter(c.text_)) return refuse("the text holds control characters: send keys as \"key\"");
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
            if (name == "Backspace") c.key_ = Key::Backspace;
            else if (name == "Enter") c.key_ = Key::Enter;
            else return refuse("the key must be \"Backspace\" or \"Enter\"");
            break;
        }
        case Kind::AlertButton: {
            auto index = j.find("index");
            if (index == j.end() || !index->is_number_integer() || index->get<long long>() < 0 || index->get<long long>() > 1000)
                return refuse("an alert button needs its index \"index\" (0, 1, ...)");
            c.index_ = static_cast<long>(index->get<long long>());
            break;
        }
    }
    return c;
}

std::string InputCommand::perform() const {
    // The screen lays out what changed before it delivers the next touch, so a tap meets the
    // views where the page drew them (not a bar button whose item was just replaced, say).
    ViewTreeSnapshot::layOutShown();
    switch (kind_) {
        case Kind::Tap: return outcomeJson(TestDriver::tapAt(point_));
        case Kind::Type: {
            auto field = editingField();
            if (!field) return outcomeJson(nothingEditing(), 0);
            if (paste_) {
                auto outcome = TestDriver::pasteText(field, text_);
                return outcomeJson(outcome, outcome.landed() ? Text::graphemeCount(text_) : 0);
            }
            std::size_t accepted = TestDriver::typeText(field, text_);
            return outcomeJson(TestDriver::lastOutcome(), accepted);
        }
        case Kind::Key: {
            auto field = editingField();
            if (!field) return outcomeJson(nothingEditing());
            return outcomeJson(key_ == Key::Backspace ? TestDriver::deleteBackward(field) : TestDriver::pressReturn(field));
        }
        case Kind::AlertButton: return outcomeJson(alertButton(index_));
    }
    return outcomeJson(TouchOutcome::refused(TouchRefusal::NothingToTouch, "unknown input"));
}

}  // namespace platform::display
