#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace platform::display {

// One input from the page, read and checked before anything happens, then carried out on the
// main thread through the same paths the tests' TestDriver takes:
//   tap    {"x": 120.5, "y": 300}       a tap at a point of the key window: the topmost view
//                                       there that takes touches, or the nearest ancestor that
//                                       reacts, gets it (HitTest, TestDriver::tapAt)
//   type   {"text": "abc"}              typing into the first responder, one edit per
//                                       user-perceived character (delegate checks,
//                                       editing-changed); {"paste": true} makes it one edit
//   key    {"key": "Backspace"|"Enter"} deleting before the caret, or the return key
//   alert  {"index": 1}                 the button at the index of the legacy alert view on
//                                       top, else of the presented alert or action sheet
class InputCommand {
public:
    enum class Kind { Tap, Type, Key, AlertButton };
    enum class Key { Backspace, Enter };

    // The longest text one request may type.
    static constexpr std::size_t kMaxTextBytes = 4096;

    // Reads the body of an input of the kind ("tap", "type", "key", "alert"). Absent, with a
    // sentence saying what is wrong, when the kind is unknown, the body is not a JSON object
    // or a member is missing or out of range (a point outside the screen, an empty or too long
    // text, control characters, an unknown key, a negative or fractional index).
    static std::optional<InputCommand> parse(std::string_view kind, std::string_view body, ui::Size screen,
                                             std::string* error);

    // Carries the input out (main thread), after the pending layout pass of what is shown, and
    // tells what happened as a JSON object:
    // {"landed": true|false, "refusal": "covered", "reason": "...", "target": "Button \"OK\"",
    //  "accepted": n (typing)}. The text typed is never part of it.
    std::string perform() const;

    Kind kind() const { return kind_; }
    ui::Point point() const { return point_; }
    const std::string& text() const { return text_; }
    bool paste() const { return paste_; }
    Key key() const { return key_; }
    long index() const { return index_; }

private:
    Kind kind_ = Kind::Tap;
    ui::Point point_;
    std::string text_;
    bool paste_ = false;
    Key key_ = Key::Enter;
    long index_ = 0;
};

}  // namespace platform::display
