/*
 * Fills the side menu's account header cell when it is loaded: a round avatar, and the profile's
 * id, e-mail and phone from AppPreferences, each shown as "****" when missing.
 */
#include "Orvella_IOS/Screens/Menu/InfoAccountTableViewCell.h"

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "platform/ui/Image.h"

namespace orvella {

using namespace platform::ui;

void InfoAccountTableViewCell::connect(const Outlets& o) {
    avatarImageView_ = o.avatarImageView;
    nameLabel_ = o.nameLabel;
    emailLabel_ = o.emailLabel;
    numberPhoneLabel_ = o.numberPhoneLabel;
}

void InfoAccountTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto avatar = avatarImageView()) {
        avatar->setImage(Image::named("avatar"));
        // Using half the width as the radius on all corners gives a circle when the frame is
        // square; the width is taken as it is at load time.
        ViewExtension::roundCorners(*avatar, ViewExtension::allCorners, avatar->frame().size.width / 2);
    }
    // With no profile at all, each of the three labels shows "****".
    const auto& info = AppPreferences::shared().userInfo();
    auto shown = [](const std::optional<std::string>& value) { return value ? *value : std::string(kMissing); };
    if (auto label = nameLabel()) {
        // The name label shows the profile's userId.
        label->setText(shown(info ? info->userId : std::nullopt));
        label->setTextColor(EnumConstant::darkColor());
        label->setFont(EnumConstant::font(EnumConstant::kFontBold, 16));
    }
    if (auto label = emailLabel()) {
        label->setText(shown(info ? info->email : std::nullopt));
        label->setTextColor(EnumConstant::darkColor());
        label->setFont(EnumConstant::font(EnumConstant::kFontRegular, 14));
    }
    if (auto label = numberPhoneLabel()) {
        label->setText(shown(info ? info->phone : std::nullopt));
        label->setTextColor(EnumConstant::darkColor());
        label->setFont(EnumConstant::font(EnumConstant::kFontRegular, 14));
    }
}

}  // namespace orvella
