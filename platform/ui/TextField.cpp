/*
 * Holds a one-line field's text, placeholder and caret, and runs editing through the responder
 * chain, the delegate and control events. User actions pass self() to the delegate, so the field
 * must already be owned by a shared_ptr. userReplace begins editing if needed, lets the delegate
 * veto, edits through Text::replacingRange and moves the caret; setText only stores the text.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/Text.h"

namespace platform::ui {

TextField::TextField(Rect frame) : Control(frame) {}

void TextField::setText(std::string text) {
    text_ = std::move(text);
    // Dropping the selection puts the caret at the end of the new text.
    selection_.reset();
}

void TextField::setAttributedPlaceholder(std::optional<AttributedString> a) {
    attributedPlaceholder_ = std::move(a);
    // Clearing the attributed placeholder leaves the plain one as it was.
    if (attributedPlaceholder_) placeholder_ = attributedPlaceholder_->string();
}

Range TextField::selectedRange() const {
    if (selection_) return *selection_;
    return Range{Text::utf16Length(text_), 0};
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    auto me = self();
    // The delegate is asked before the view takes first responder, and editing_ is set only after
    // the view has taken it.
    if (auto d = delegate_.lock(); d && !d->textFieldShouldBeginEditing(me)) return false;
    if (!View::becomeFirstResponder()) return false;
    editing_ = true;
    if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(me);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto me = self();
    if (auto d = delegate_.lock(); d && !d->textFieldShouldEndEditing(me)) return false;
    // The view's own result is ignored; editing ends as soon as the delegate agrees.
    View::resignFirstResponder();
    editing_ = false;
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(me);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

bool TextField::userReplace(Range range, const std::string& replacement) {
    if (!isEnabled() || !isUserInteractionEnabled()) return false;
    auto me = self();
    if (!isFirstResponder() && !becomeFirstResponder()) return false;
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharactersInRange(me, range, replacement)) return false;
    auto changed = Text::replacingRange(text_, range, replacement);
    if (!changed) return false;
    text_ = *changed;
    // Replacing {1, 2} of "abcd" with "XYZ" gives "aXYZd", with the caret at 1 + 3 = 4.
    selection_ = Range{range.location + Text::utf16Length(replacement), 0};
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

bool TextField::userReturn() {
    auto me = self();
    bool ok = true;
    if (auto d = delegate_.lock()) ok = d->textFieldShouldReturn(me);
    // The actions are sent even when the delegate declines; only the returned value shows the
    // refusal.
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    return ok;
}

bool TextField::userClear() {
    auto me = self();
    if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(me)) return false;
    text_.clear();
    selection_.reset();
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

std::string TextField::dumpLine() const {
    // One asterisk per grapheme, so a secure text's length shows without its characters.
    std::string shown = secure_ ? std::string(Text::graphemeCount(text_), '*') : text_;
    std::string s = Control::dumpLine() + " text=\"" + shown + "\"";
    if (!placeholder_.empty()) s += " placeholder=\"" + placeholder_ + "\"";
    if (secure_) s += " secure";
    if (editing_) s += " editing";
    return s;
}

}  // namespace platform::ui
