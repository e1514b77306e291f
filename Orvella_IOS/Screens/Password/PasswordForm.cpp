/*
 * Sets up the fields, title and confirm button that the password screens share. Each helper
 * returns early on a null view, so a screen whose outlet is gone still loads. checkNewPassword
 * reports only the first check that fails, in a fixed order.
 */
#include "Orvella_IOS/Screens/Password/PasswordForm.h"

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Password/AppUtils.h"
#include "platform/ui/AttributedString.h"

namespace orvella {

using namespace platform::ui;

void PasswordForm::setUpField(OVViewTextField* field, const std::shared_ptr<DelegateOVViewTextField>& delegate,
                              const std::string& title, Entry entry) {
    if (!field) return;
    field->setDelegate(delegate);
    field->setTitle(title);
    field->setPlaceholder(title);
    field->setMaxLength(kMaxLength);
    // A Text entry sets neither secure entry nor keyboard, so the field keeps its defaults.
    if (entry == Entry::Password) field->setIsSecure(true);
    if (entry == Entry::Code) field->setKeyboardType(KeyboardType::NumberPad);
}

void PasswordForm::setUpTitle(Label* label, const std::string& text) {
    if (!label) return;
    label->setText(text);
    label->setTextColor(EnumConstant::redColor());
    label->setFont(EnumConstant::font(EnumConstant::kFontBold, 18));
}

void PasswordForm::setUpConfirmButton(OVButton* button, const std::string& title) {
    if (!button) return;
    Font font = EnumConstant::font(EnumConstant::kFontBold, 16);
    button->setTitleWhiteOrGrey(title, font);
    // Buttons start disabled, and each screen also sets its own flag to false so the two agree.
    setConfirmButtonEnabled(button, false);
}

void PasswordForm::setConfirmButtonEnabled(OVButton* button, bool enabled) {
    if (!button) return;
    button->setBackgroundColor(enabled ? EnumConstant::redColor() : EnumConstant::lightGrayColor());
    button->setEnabled(enabled);
}

std::optional<std::string> PasswordForm::checkNewPassword(const ChangePasswordAPIBody& data, bool compareWithOld) {
    // Order matters: a password that breaks the rule and also differs from its repeat reports only
    // the rule message. Equal old and new passwords are caught only when compareWithOld is true.
    if (!AppUtils::shared().isValidPassword(data.newPassword)) return std::string(kRuleMessage);
    if (data.newPassword != data.confirmNewPassword) return std::string(kMismatchMessage);
    if (compareWithOld && data.password == data.newPassword) return std::string(kSameAsOldMessage);
    return std::nullopt;
}

}  // namespace orvella
