/*
 * Builds the bordered text field from its nib and lays its parts out by hand. Widths come from two
 * nib constraints: the clear button's is set to 40 or 0 as the text becomes non-empty or empty,
 * and the stack's to widthButton when the eye button is shown. layoutSubviews then places the
 * field, clear button and stack left to right. The view is the inner field's delegate, so proposed
 * edits are checked against the grapheme limit, and changes and clears reach its own weak delegate
 * with the current text.
 */
#include "Orvella_IOS/Screens/Kit/OVTextField.h"

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"
#include "platform/ui/Text.h"

namespace orvella {

using namespace platform::ui;

namespace {

constexpr double kClearButtonWidth = 40;
constexpr double kTextInset = 12;

// The UTF-8 offset of a UTF-16 index; absent when the index is beyond the text or inside a
// character.
std::optional<std::size_t> utf8Offset(const std::string& text, std::size_t utf16Index) {
    // Counts UTF-16 units from each lead byte: one unit for a 1- to 3-byte sequence, two (a
    // surrogate pair) for a 4-byte one.
    std::size_t units = 0, i = 0;
    while (units < utf16Index) {
        if (i >= text.size()) return std::nullopt;
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    // An index inside a pair is refused: for "😀" and index 1 the loop ends with units 2, not 1; so
    // is a last sequence that runs past the string's end.
    if (units != utf16Index || i > text.size()) return std::nullopt;
    return i;
}

}  // namespace

std::shared_ptr<OVTextField> OVTextField::make(Rect frame) {
    if (frame.isEmpty()) frame = Rect(0, 0, 343, kHeight);
    auto field = std::make_shared<OVTextField>(frame);
    field->commonInit();
    return field;
}

void OVTextField::connect(const Outlets& o) {
    containerView_ = o.containerView;
    textField_ = o.textField;
    stackView_ = o.stackView;
    clearButton_ = o.clearButton;
    constraintWidthStackView_ = o.constraintWidthStackView;
    constraintWidthClearButton_ = o.constraintWidthClearButton;
}

void OVTextField::commonInit() {
    // Made first because setIsSecure uses it without a check, and it must exist to receive its
    // target below.
    eyeButton_ = std::make_shared<Button>();
    auto content = ViewExtension::loadViewFromNib(*this);
    content->setFrame(bounds());
    content->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(content);
    if (auto container = containerView()) {
        ViewExtension::roundCorners(*container, ViewExtension::allCorners, 4);
        container->layer().borderColor = EnumConstant::redColor();
        container->layer().borderWidth = 1;
        container->setBackgroundColor(EnumConstant::fieldBackgroundColor());
    }
    if (auto field = textField()) {
        // Makes this view the inner field's delegate, which routes edits through
        // shouldChangeCharactersInRange.
        field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(sharedAs<OVTextField>()));
        field->setFont(EnumConstant::font(EnumConstant::kFontRegular, 14));
        field->setTextColor(EnumConstant::darkColor());
        field->setBackgroundColor(EnumConstant::fieldBackgroundColor());
    }
    if (auto clear = clearButton()) clear->setImage(EnumConstant::icClose24(), ControlStateNormal);
    eyeButton_->addTarget(sharedAs<OVTextField>(), "handleTapEyeButtonWithSender", &OVTextField::handleTapEyeButtonWithSender,
                          ControlEventTouchUpInside);
    // Places the parts once with the nib's initial constraint widths.
    layoutNow();
}

void OVTextField::layoutSubviews() {
    auto container = containerView();
    if (!container) return;
    Rect box = container->bounds();
    double clearWidth = constraintWidthClearButton() ? constraintWidthClearButton()->constant() : 0;
    double stackWidth = constraintWidthStackView() ? constraintWidthStackView()->constant() : 0;
    // Example: a 343-wide box with both widths 40 leaves 343 - 12 - 40 - 40 = 251 for the field,
    // the clear button at x 263 and the stack at x 303; a narrower box clamps the field at 0.
    double fieldWidth = std::max(0.0, box.size.width - kTextInset - clearWidth - stackWidth);
    if (auto field = textField()) field->setFrame(Rect(kTextInset, 0, fieldWidth, box.size.height));
    if (auto clear = clearButton()) clear->setFrame(Rect(kTextInset + fieldWidth, 0, clearWidth, box.size.height));
    if (auto stack = stackView()) {
        stack->setFrame(Rect(kTextInset + fieldWidth + clearWidth, 0, stackWidth, box.size.height));
        for (const auto& arranged : stack->arrangedSubviews()) arranged->setFrame(Rect(0, 0, stackWidth, box.size.height));
    }
}

void OVTextField::setClearButtonShown(bool shown) {
    // Layout is redone at once because layoutSubviews reads the constraint constants itself
    // instead of letting the constraints drive the frames.
    if (auto c = constraintWidthClearButton()) c->setConstant(shown ? kClearButtonWidth : 0);
    layoutNow();
}

void OVTextField::setIsShowEyeButton(bool show) {
    isShowEyeButton_ = show;
    if (!show) return;
    if (auto stack = stackView()) stack->addArrangedSubview(eyeButton_);
    if (auto c = constraintWidthStackView()) c->setConstant(static_cast<double>(widthButton_));
    layoutNow();
}

void OVTextField::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    if (auto field = textField()) field->setText(text_.value_or(""));
    // A nullopt or empty text hides the clear button.
    setClearButtonShown(!text_.value_or("").empty());
}

void OVTextField::setPlaceholder(std::optional<std::string> placeholder) {
    placeholder_ = std::move(placeholder);
    if (auto field = textField()) field->setPlaceholder(placeholder_.value_or(""));
}

void OVTextField::setKeyboardType(KeyboardType type) {
    keyboardType_ = type;
    if (auto field = textField()) field->setKeyboardType(type);
}

void OVTextField::setIsSecure(bool secure) {
    isSecure_ = secure;
    if (auto field = textField()) field->setSecureTextEntry(secure);
    eyeButton_->setImage(secure ? EnumConstant::icEyeOn() : EnumConstant::icEyeOff(), ControlStateNormal);
    eyeButton_->setSelected(secure);
}

void OVTextField::handleTapEyeButtonWithSender(std::shared_ptr<Button> sender) {
    // The button's selected flag equals the current secure state (setIsSecure keeps them equal),
    // so each tap flips it.
    if (sender) setIsSecure(!sender->isSelected());
}

void OVTextField::handleChangeTextField() {
    auto field = textField();
    std::string current = field ? field->text() : std::string();
    if (auto d = delegate()) d->textFieldDidEditing(sharedAs<OVTextField>(), current);
    // The clear button follows the text only after the delegate has been told.
    setClearButtonShown(!current.empty());
}

void OVTextField::handleTapClearButton() {
    if (auto field = textField()) field->setText("");
    // The delegate gets an empty string, the same as for an edit that emptied the field.
    if (auto d = delegate()) d->textFieldDidEditing(sharedAs<OVTextField>(), "");
    setClearButtonShown(false);
}

bool OVTextField::shouldChangeCharactersInRange(const std::shared_ptr<TextField>& field, Range range,
                                                const std::string& replacement) {
    if (!field) return false;
    const std::string& current = field->text();
    auto begin = utf8Offset(current, range.location);
    auto end = utf8Offset(current, range.end());
    // A range that starts or ends beyond the text, or inside a surrogate pair, refuses the edit.
    if (!begin || !end) return false;
    // Counted on the text the edit would leave: an edit inside a composed character (a family
    // emoji) can split it into several, which counting the parts on their own would miss.
    std::string after = current.substr(0, *begin);
    after += replacement;
    after.append(current, *end, std::string::npos);
    // Example: with maxLength 3 and text "abc", inserting "d" at {3,0} gives "abcd", 4 graphemes,
    // refused; deleting {1,1} gives "ac", 2, allowed.
    return static_cast<std::int64_t>(Text::graphemeCount(after)) <= maxLength_;
}

}  // namespace orvella
