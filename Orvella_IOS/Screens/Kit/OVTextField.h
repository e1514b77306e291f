#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Screens/Kit/DelegateOVTextField.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/StackView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextFieldDelegate.h"
#include "platform/ui/View.h"

namespace orvella {

// A text field in a rounded red-bordered box, with a clear button while it holds text and an
// optional show/hide (eye) button (nib "OVTextField", 44 points tall). Edits are limited to
// maxLength user-perceived characters.
class OVTextField : public platform::ui::View, public platform::ui::TextFieldDelegate {
public:
    static constexpr double kHeight = 44;

    // Made with make(): the nib is loaded with the view as owner.
    static std::shared_ptr<OVTextField> make(platform::ui::Rect frame = {});
    using View::View;
    std::string className() const override { return "OVTextField"; }

    struct Outlets {
        std::shared_ptr<platform::ui::View> containerView;
        std::shared_ptr<platform::ui::TextField> textField;
        std::shared_ptr<platform::ui::StackView> stackView;
        std::shared_ptr<platform::ui::Button> clearButton;
        std::shared_ptr<platform::ui::LayoutConstraint> constraintWidthStackView, constraintWidthClearButton;
    };
    // The nib's connections.
    void connect(const Outlets& outlets);

    std::shared_ptr<platform::ui::View> containerView() const { return containerView_.lock(); }
    std::shared_ptr<platform::ui::TextField> textField() const { return textField_.lock(); }
    std::shared_ptr<platform::ui::StackView> stackView() const { return stackView_.lock(); }
    std::shared_ptr<platform::ui::Button> clearButton() const { return clearButton_.lock(); }
    std::shared_ptr<platform::ui::LayoutConstraint> constraintWidthStackView() const { return constraintWidthStackView_.lock(); }
    std::shared_ptr<platform::ui::LayoutConstraint> constraintWidthClearButton() const { return constraintWidthClearButton_.lock(); }
    const std::shared_ptr<platform::ui::Button>& eyeButton() const { return eyeButton_; }

    std::shared_ptr<DelegateOVTextField> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<DelegateOVTextField>& d) { delegate_ = d; }

    bool isShowEyeButton() const { return isShowEyeButton_; }
    // true: the eye button joins the stack, which becomes widthButton wide.
    void setIsShowEyeButton(bool show);
    const std::optional<std::string>& text() const { return text_; }
    // Sets the field's text; the clear button is 40 points wide when there is text, else 0.
    void setText(std::optional<std::string> text);
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder);
    platform::ui::KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(platform::ui::KeyboardType type);
    std::int64_t maxLength() const { return maxLength_; }
    void setMaxLength(std::int64_t length) { maxLength_ = length; }
    std::int64_t widthButton() const { return widthButton_; }
    bool isSecure() const { return isSecure_; }
    // Secure entry; the eye shows "ic_eye_on" while secure and "ic_eye_off" while not, and its
    // selected state follows.
    void setIsSecure(bool secure);

    // Actions.
    void handleTapEyeButtonWithSender(std::shared_ptr<platform::ui::Button> sender);
    void handleChangeTextField();
    void handleTapClearButton();

    // The character limit: the change is allowed when the text after it has at most maxLength
    // user-perceived characters (counted on that whole text); refused when the range is not
    // within the text.
    bool shouldChangeCharactersInRange(const std::shared_ptr<platform::ui::TextField>& textField,
                                       platform::ui::Range range, const std::string& replacement) override;

    void layoutSubviews() override;

private:
    void commonInit();
    void setClearButtonShown(bool shown);

    std::weak_ptr<platform::ui::View> containerView_;
    std::weak_ptr<platform::ui::TextField> textField_;
    std::weak_ptr<platform::ui::StackView> stackView_;
    std::weak_ptr<platform::ui::Button> clearButton_;
    std::weak_ptr<platform::ui::LayoutConstraint> constraintWidthStackView_, constraintWidthClearButton_;
    std::weak_ptr<DelegateOVTextField> delegate_;
    bool isShowEyeButton_ = false;
    std::optional<std::string> text_;
    std::optional<std::string> placeholder_;
    platform::ui::KeyboardType keyboardType_ = platform::ui::KeyboardType::Default;
    std::int64_t maxLength_ = 250;
    std::int64_t widthButton_ = 40;
    std::shared_ptr<platform::ui::Button> eyeButton_;
    bool isSecure_ = false;
};

}  // namespace orvella
