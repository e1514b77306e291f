/*
 * Fills a side-menu row from its case and turns a tap anywhere on its content into a delegate
 * call. The layout's outlets arrive through connect. awakeFromNib styles the title and installs
 * the tap recognizer. setData stores the case and shows its icon and title. A tap passes the
 * stored case to the delegate, or info when none was set.
 */
#include "Orvella_IOS/Screens/Menu/RowTableViewCell.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"

namespace orvella {

using namespace platform::ui;
using Menu = EnumConstant::Menu;

void RowTableViewCell::connect(const Outlets& o) {
    iconImageView_ = o.iconImageView;
    titleLabel_ = o.titleLabel;
}

void RowTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto label = titleLabel()) {
        label->setTextColor(EnumConstant::darkColor());
        label->setFont(EnumConstant::font(EnumConstant::kFontMedium, 14));
    }
    // The recognizer's target is bound to this cell through shared_from_this, so awakeFromNib
    // needs the cell to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<RowTableViewCell>(shared_from_this());
    contentView()->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        TargetAction::bind(self, "handleTapCellView", &RowTableViewCell::handleTapCellView)));
}

Menu RowTableViewCell::data() {
    // A cell tapped before setData reports info rather than having no case to report.
    if (!data_) data_ = Menu::info;
    return *data_;
}

std::optional<std::string> RowTableViewCell::iconName(Menu row) {
    switch (row) {
        case Menu::changePassword: return "ic_change_password";
        case Menu::cancelRegister: return "ic_register_off";
        case Menu::logout: return "ic_logout";
        case Menu::info: break;
    }
    return std::nullopt;
}

std::optional<std::string> RowTableViewCell::title(Menu row) {
    switch (row) {
        case Menu::changePassword: return "Đổi mật khẩu";
        case Menu::cancelRegister: return "Huỷ đăng ký";
        case Menu::logout: return "Đăng xuất";
        case Menu::info: break;
    }
    return std::nullopt;
}

void RowTableViewCell::setData(Menu row) {
    data_ = row;
    std::shared_ptr<Image> icon;
    // The icon comes from EnumConstant's images rather than from iconName. For info no branch
    // matches, so the icon is null and the title becomes "", which also clears what a reused cell
    // showed before.
    if (row == Menu::changePassword) icon = EnumConstant::icChangePassword();
    else if (row == Menu::cancelRegister) icon = EnumConstant::icRegisterOff();
    else if (row == Menu::logout) icon = EnumConstant::icLogout();
    if (auto view = iconImageView()) view->setImage(icon);
    if (auto label = titleLabel()) label->setText(title(row).value_or(""));
}

void RowTableViewCell::handleTapCellView() {
    // The delegate is held weakly; when it is gone the tap does nothing.
    if (auto d = delegate()) d->didTapRow(data());
}

}  // namespace orvella
