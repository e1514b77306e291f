#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace zephal {

// A settings row with one label (nib "AppSettingsTableCell"); woken from its nib it takes
// branding level 1 as its tint colour.
class AppSettingsTableCell : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::string className() const override { return "AppSettingsTableCell"; }

    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    void awakeFromNib() override;

    std::shared_ptr<platform::ui::Label> labelAppSettingsCell() const { return labelAppSettingsCell_.lock(); }
    void setLabelAppSettingsCell(const std::shared_ptr<platform::ui::Label>& v) { labelAppSettingsCell_ = v; }

private:
    std::weak_ptr<platform::ui::Label> labelAppSettingsCell_;
};

}  // namespace zephal
