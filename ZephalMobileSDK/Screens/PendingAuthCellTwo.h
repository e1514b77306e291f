#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace zephal {

// A cell of request details (nib "PendingAuthCellTwo"): a title beside its value. Nothing
// writes into it but its users.
class PendingAuthCellTwo : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::string className() const override { return "PendingAuthCellTwo"; }

    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    std::shared_ptr<platform::ui::Label> label_Title2() const { return label_Title2_.lock(); }
    std::shared_ptr<platform::ui::Label> label_Info2() const { return label_Info2_.lock(); }
    void setLabel_Title2(const std::shared_ptr<platform::ui::Label>& v) { label_Title2_ = v; }
    void setLabel_Info2(const std::shared_ptr<platform::ui::Label>& v) { label_Info2_ = v; }

private:
    std::weak_ptr<platform::ui::Label> label_Title2_;
    std::weak_ptr<platform::ui::Label> label_Info2_;
};

}  // namespace zephal
