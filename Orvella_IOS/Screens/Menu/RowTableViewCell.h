#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Menu/DelegateRowTableViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace orvella {

// A row of the side menu (nib "RowTableViewCell"): icon and title of its case; a tap on it is
// reported to the delegate.
class RowTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kClassName = "RowTableViewCell";
    using TableViewCell::TableViewCell;
    std::string className() const override { return kClassName; }

    struct Outlets {
        std::shared_ptr<platform::ui::ImageView> iconImageView;
        std::shared_ptr<platform::ui::Label> titleLabel;
    };
    void connect(const Outlets& outlets);
    void awakeFromNib() override;

    std::shared_ptr<platform::ui::ImageView> iconImageView() const { return iconImageView_.lock(); }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<DelegateRowTableViewCell> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<DelegateRowTableViewCell>& d) { delegate_ = d; }

    // `info` until set; setting it shows the case's icon and title.
    EnumConstant::Menu data();
    void setData(EnumConstant::Menu row);

    // The icon asset and the title of a case (none for `info`).
    static std::optional<std::string> iconName(EnumConstant::Menu row);
    static std::optional<std::string> title(EnumConstant::Menu row);

    void handleTapCellView();

private:
    std::weak_ptr<platform::ui::ImageView> iconImageView_;
    std::weak_ptr<platform::ui::Label> titleLabel_;
    std::weak_ptr<DelegateRowTableViewCell> delegate_;
    std::optional<EnumConstant::Menu> data_;
};

}  // namespace orvella
