#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace platform::display {

// One input from the page, read and checked before anything happens, then carried out on the
// main thread through UserInput, the paths the tests drive too:
//   tap    {"x": 120.5, "y": 300}       a tap at a point of the key window: the topmost view
//                                       there that takes touches, or the nearest ancestor that
//                                       reacts, gets it (HitTest, UserInput::tapAt)
//   scroll {"x": 187, "y": 400,         a scroll (mouse wheel, drag) at a point: the scroll view
//           "dx": 0, "dy": 120}         under it moves its content by (dx, dy) points, positive
//                                       dy showing what lies below, and stops at its edges
//                                       (UserInput::scrollAt)
//   type   {"text": "abc", "field": 7}  typing into the first responder, one edit per
//                                       user-perceived character (delegate checks,
//                                       editing-changed); {"paste": true} makes it one edit
//   key    {"key": "Backspace"|"Enter", deleting before the caret, or the return key
//           "field": 7}
//                                       Typing and keys may name the field the page showed as
//                                       editing (its reference in the snapshot): they are
//                                       refused when another field (or none) is editing.
//   alert  {"index": 1}                 the button at the index of the legacy alert view on
//                                       top, else of the presented alert or action sheet
//   web-layout {"ref": 3, "load": 1,    what the page, which lays web content out, found the
//               "width": 375,           size of the web view's content to be (the web view by
//               "height": 1200}         its reference in the snapshot, for the load it drew):
//                                       the size its scroll view scrolls over
//   app    {"action": "leave"|"return"} the person leaves the app (it resigns active and goes
//                                       to the background) or comes back to it (it comes to
//                                       the foreground and becomes active)
// Taps, scrolls and alert buttons may name the state the page had drawn when the person acted,
// {"seen": 41}: the input is refused when the app's screen has changed since where it was made
// (at its point, or the alert it answers; changes elsewhere do not count): the page redraws and
// the person acts again on what is really there. Any input may name the display's start
// it was made on, {"start": "9f0c..."} (DisplayState::start): one made on another start (the
// program restarted under the page) is refused.
class InputCommand {
public:
    enum class Kind { Tap, Scroll, Type, Key, AlertButton, WebLayout, App };
    enum class Key { Backspace, Enter };
    enum class AppAction { Leave, Return };

    // The longest text one request may type.
    static constexpr std::size_t kMaxTextBytes = 4096;
    // The largest scroll of one input, and the largest size of web content, in points.
    static constexpr double kMaxScroll = 10000;
    static constexpr double kMaxContent = 1000000;

    // Reads the body of an input of the kind ("tap", "type", "key", "alert", ...). Absent, with a
    // sentence saying what is wrong, when the kind is unknown, the body is not a JSON object
    // or a member is missing or out of range (a point outside the screen, an empty or too long
    // text, control characters, an unknown key, a negative or fractional index).
    static std::optional<InputCommand> parse(std::string_view kind, std::string_view body, ui::Size screen,
                                             std::string* error);
    // Whether the name is a kind of input ("tap", "scroll", ..., "web-layout", "app").
    static bool isKind(std::string_view kind);

    // Whether the input is a person's touch or typing on the screen (all but web-layout): it
    // is refused while the key prompt covers the screen.
    bool touchesScreen() const { return kind_ != Kind::WebLayout; }
    // Whether the input is made at a point of what the page drew (a tap, a scroll) or on an
    // alert it drew: it is refused when the screen has changed there since the state it names.
    bool namesScreen() const { return kind_ == Kind::Tap || kind_ == Kind::Scroll || kind_ == Kind::AlertButton; }
    // The state the page had drawn when the person acted, when the page said.
    std::optional<std::uint64_t> seen() const { return seen_; }
    // The display's start the page had drawn, when the page said.
    const std::optional<std::string>& start() const { return start_; }
    // The field typing or a key was meant for (its reference in the snapshot), when the page said.
    std::optional<std::uint64_t> field() const { return field_; }

    // Carries the input out (main thread), after the pending layout pass of what is shown, and
    // tells what happened as a JSON object:
    // {"landed": true|false, "refusal": "covered", "reason": "...", "target": "Button \"OK\"",
    //  "accepted": n (typing)}. The text typed is never part of it.
    std::string perform() const;

    Kind kind() const { return kind_; }
    ui::Point point() const { return point_; }
    ui::Point delta() const { return delta_; }
    const std::string& text() const { return text_; }
    bool paste() const { return paste_; }
    Key key() const { return key_; }
    long index() const { return index_; }
    std::uint64_t ref() const { return ref_; }
    AppAction appAction() const { return appAction_; }

private:
    Kind kind_ = Kind::Tap;
    ui::Point point_;
    ui::Point delta_;
    ui::Size size_;
    std::uint64_t ref_ = 0;
    int load_ = 0;
    std::optional<std::uint64_t> seen_;
    std::optional<std::string> start_;
    std::optional<std::uint64_t> field_;
    std::string text_;
    bool paste_ = false;
    Key key_ = Key::Enter;
    long index_ = 0;
    AppAction appAction_ = AppAction::Leave;
};

}  // namespace platform::display
