#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace zephal {

// A cell of request details (nib "PendingAuthCellOne"): a title above its value. Nothing
// writes into it but its users.
class PendingAuthCellOne : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::string className() const override { return "PendingAuthCellOne"; }

    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    std::shared_ptr<platform::ui::Label> label_Title1() const { return label_Title1_.lock(); }
    std::shared_ptr<platform::ui::Label> label_Info1() const { return label_Info1_.lock(); }
    void setLabel_Title1(const std::shared_ptr<platform::ui::Label>& v) { label_Title1_ = v; }
    void setLabel_Info1(const std::shared_ptr<platform::ui::Label>& v) { label_Info1_ = v; }

private:
    std::weak_ptr<platform::ui::Label> label_Title1_;
    std::weak_ptr<platform::ui::Label> label_Info1_;
};

}  // namespace zephal
