/*
 * Builds the titled field from its nib and makes itself the delegate of the inner OVTextField, so
 * edits go from the inner field to textFieldDidEditing here and on to this view's own delegate.
 * Each setter stores the value, then forwards it to the inner field when that weak outlet still
 * resolves; a value set while it is absent is kept but never reapplied.
 */
#include "Orvella_IOS/Screens/Kit/OVViewTextField.h"

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"

namespace orvella {

using namespace platform::ui;

std::shared_ptr<OVViewTextField> OVViewTextField::make(Rect frame) {
    if (frame.isEmpty()) frame = Rect(0, 0, 343, kHeight);
    auto view = std::make_shared<OVViewTextField>(frame);
    view->commonInit();
    return view;
}

void OVViewTextField::connect(const Outlets& o) {
    titleLabel_ = o.titleLabel;
    textField_ = o.textField;
}

void OVViewTextField::commonInit() {
    auto content = ViewExtension::loadViewFromNib(*this);
    content->setFrame(bounds());
    content->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(content);
    // Cast to DelegateOVTextField, the base through which the inner field calls back.
    if (auto field = textField()) field->setDelegate(std::static_pointer_cast<DelegateOVTextField>(sharedAs<OVViewTextField>()));
    if (auto label = titleLabel()) {
        label->setFont(EnumConstant::font(EnumConstant::kFontBold, 14));
        label->setTextColor(EnumConstant::redColor());
    }
}

void OVViewTextField::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    if (auto label = titleLabel()) label->setText(title_.value_or(""));
}

void OVViewTextField::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    if (auto field = textField()) field->setText(text_);
}

void OVViewTextField::setPlaceholder(std::optional<std::string> placeholder) {
    placeholder_ = std::move(placeholder);
    if (auto field = textField()) field->setPlaceholder(placeholder_);
}

void OVViewTextField::setKeyboardType(KeyboardType type) {
    keyboardType_ = type;
    if (auto field = textField()) field->setKeyboardType(type);
}

void OVViewTextField::setIsSecure(bool secure) {
    isSecure_ = secure;
    // Only true reaches the inner field; false is recorded here alone.
    if (!secure) return;
    if (auto field = textField()) {
        field->setIsSecure(true);
        // A secure field also gets the eye button, so the user can reveal the text.
        field->setIsShowEyeButton(true);
    }
}

void OVViewTextField::setMaxLength(std::int64_t length) {
    maxLength_ = length;
    if (auto field = textField()) field->setMaxLength(length);
}

void OVViewTextField::textFieldDidEditing(const std::shared_ptr<OVTextField>&, const std::string& text) {
    // The inner field argument is dropped: the delegate receives this titled view together with
    // the text.
    if (auto d = delegate()) d->textFieldDidEditing(sharedAs<OVViewTextField>(), text);
}

}  // namespace orvella
