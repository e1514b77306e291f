#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextFieldDelegate.h"

namespace platform::ui {

enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default, Go, Next, Done, Send, Search };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

// An editable one-line text. Setting text() in code sends nothing; user edits (the test
// driver's typing, pasting and replacing) go through userReplace(): the delegate's
// shouldChangeCharactersInRange decides, then the text changes and the editing-changed
// actions run.
class TextField : public Control {
public:
    explicit TextField(Rect frame = {});
    std::string className() const override { return "TextField"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    bool hasText() const { return !text_.empty(); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
    const std::optional<AttributedString>& attributedPlaceholder() const { return attributedPlaceholder_; }
    void setAttributedPlaceholder(std::optional<AttributedString> a);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) { secure_ = s; }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType k) { keyboard_ = k; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    const Font& font() const { return font_; }
    void setFont(Font f) { font_ = std::move(f); }
    const Color& textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    TextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(TextBorderStyle b) { border_ = b; }
    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(TextFieldViewMode m) { clearMode_ = m; }
    std::shared_ptr<View> leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v) { leftView_ = std::move(v); }
    std::shared_ptr<View> rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> v) { rightView_ = std::move(v); }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { delegate_ = d; }

    bool isEditing() const { return editing_; }
    // The caret or selection (UTF-16 units); the end of the text unless set.
    Range selectedRange() const;
    void setSelectedRange(Range r) { selection_ = r; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    // Refused for a disabled field or one in no window; otherwise asks the delegate, begins
    // editing, tells the delegate, sends editing-did-begin.
    bool becomeFirstResponder() override;
    // Asks the delegate, ends editing, tells the delegate, sends editing-did-end.
    bool resignFirstResponder() override;

    // A user edit of the range: begins editing when needed, asks the delegate, replaces,
    // moves the caret after the replacement and sends editing-changed. False when refused
    // (not editable, delegate said no, or the range is outside the text).
    bool userReplace(Range range, const std::string& replacement);
    // The return key: asks the delegate's should-return, sends editing-did-end-on-exit.
    bool userReturn();
    // The clear button: asks the delegate's should-clear, empties, sends editing-changed.
    bool userClear();

    std::string dumpLine() const override;

private:
    std::shared_ptr<TextField> self() { return std::static_pointer_cast<TextField>(shared_from_this()); }

    std::string text_, placeholder_;
    std::optional<AttributedString> attributedPlaceholder_;
    bool secure_ = false;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle border_ = TextBorderStyle::None;
    TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
    std::shared_ptr<View> leftView_, rightView_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    std::optional<Range> selection_;
};

}  // namespace platform::ui
