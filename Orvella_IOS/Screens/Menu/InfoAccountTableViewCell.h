#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace orvella {

// The side menu's header row (nib "InfoAccountTableViewCell"): the avatar and the signed-in
// account's id, e-mail and phone from AppPreferences' profile, read once when the cell is loaded;
// "****" for a value that is missing.
class InfoAccountTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kClassName = "InfoAccountTableViewCell";
    static constexpr const char* kMissing = "****";
    using TableViewCell::TableViewCell;
    std::string className() const override { return kClassName; }

    struct Outlets {
        std::shared_ptr<platform::ui::ImageView> avatarImageView;
        std::shared_ptr<platform::ui::Label> nameLabel, emailLabel, numberPhoneLabel;
    };
    void connect(const Outlets& outlets);
    void awakeFromNib() override;

    std::shared_ptr<platform::ui::ImageView> avatarImageView() const { return avatarImageView_.lock(); }
    std::shared_ptr<platform::ui::Label> nameLabel() const { return nameLabel_.lock(); }
    std::shared_ptr<platform::ui::Label> emailLabel() const { return emailLabel_.lock(); }
    std::shared_ptr<platform::ui::Label> numberPhoneLabel() const { return numberPhoneLabel_.lock(); }

private:
    std::weak_ptr<platform::ui::ImageView> avatarImageView_;
    std::weak_ptr<platform::ui::Label> nameLabel_, emailLabel_, numberPhoneLabel_;
};

}  // namespace orvella
