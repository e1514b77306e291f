#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace zephal {

// A row with one text field (nib "LoginTableViewCell"). Woken from its nib on a device of the
// "5.5 inch" screen class it moves the field to x = 20 (the leading constraint to 20); on any
// other device it keeps the nib's layout.
class LoginTableViewCell : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::string className() const override { return "LoginTableViewCell"; }

    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    void awakeFromNib() override;

    std::shared_ptr<platform::ui::TextField> loginCellTextField() const { return loginCellTextField_.lock(); }
    void setLoginCellTextField(const std::shared_ptr<platform::ui::TextField>& v) { loginCellTextField_ = v; }
    std::shared_ptr<platform::ui::LayoutConstraint> loginTextFieldLeadingConstraint() const {
        return loginTextFieldLeadingConstraint_.lock();
    }
    void setLoginTextFieldLeadingConstraint(const std::shared_ptr<platform::ui::LayoutConstraint>& v) {
        loginTextFieldLeadingConstraint_ = v;
    }

private:
    std::weak_ptr<platform::ui::TextField> loginCellTextField_;
    std::weak_ptr<platform::ui::LayoutConstraint> loginTextFieldLeadingConstraint_;
};

}  // namespace zephal
