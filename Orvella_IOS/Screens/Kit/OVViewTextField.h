/*
 * Declares the titled field that wraps an OVTextField and is its delegate. Its parts come from nib
 * outlets held weakly, and so does its own delegate, so it owns none of them. Its stored
 * properties mirror what it forwards to the inner field, and maxLength starts at 250 like the
 * inner field's own default.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Screens/Kit/DelegateOVTextField.h"
#include "Orvella_IOS/Screens/Kit/DelegateOVViewTextField.h"
#include "Orvella_IOS/Screens/Kit/OVTextField.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace orvella {

// A titled OVTextField (nib "OVViewTextField", 68 points tall). Its properties keep the value and
// forward it to the inner field; edits reach its delegate.
class OVViewTextField : public platform::ui::View, public DelegateOVTextField {
public:
    // Used by make() when it is given an empty frame, which becomes 343 by 68 points.
    static constexpr double kHeight = 68;

    static std::shared_ptr<OVViewTextField> make(platform::ui::Rect frame = {});
    using View::View;
    std::string className() const override { return "OVViewTextField"; }

    struct Outlets {
        std::shared_ptr<platform::ui::Label> titleLabel;
        // Typed as OVTextField rather than a plain text field, so the setters can use its secure,
        // eye-button and length members.
        std::shared_ptr<OVTextField> textField;
    };
    void connect(const Outlets& outlets);

    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<OVTextField> textField() const { return textField_.lock(); }

    std::shared_ptr<DelegateOVViewTextField> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<DelegateOVViewTextField>& d) { delegate_ = d; }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text);
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder);
    platform::ui::KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(platform::ui::KeyboardType type);
    bool isSecure() const { return isSecure_; }
    // true: the inner field becomes secure and shows its eye button.
    void setIsSecure(bool secure);
    std::int64_t maxLength() const { return maxLength_; }
    void setMaxLength(std::int64_t length);

    // Called by the inner field on every change and clear, and relayed to delegate().
    void textFieldDidEditing(const std::shared_ptr<OVTextField>& textField, const std::string& text) override;

private:
    void commonInit();

    std::weak_ptr<platform::ui::Label> titleLabel_;
    std::weak_ptr<OVTextField> textField_;
    std::weak_ptr<DelegateOVViewTextField> delegate_;
    // Kept even when the inner field is gone; the getters return these values, not the field's
    // state.
    std::optional<std::string> title_, text_, placeholder_;
    platform::ui::KeyboardType keyboardType_ = platform::ui::KeyboardType::Default;
    bool isSecure_ = false;
    std::int64_t maxLength_ = 250;
};

}  // namespace orvella
