#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace zephal {

// A row of the about list (nib "AboutTableCell"): a name and its value. Waking from the nib
// does nothing further.
class AboutTableCell : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::string className() const override { return "AboutTableCell"; }

    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    std::shared_ptr<platform::ui::Label> labelAboutTitle() const { return labelAboutTitle_.lock(); }
    std::shared_ptr<platform::ui::Label> labelAboutValue() const { return labelAboutValue_.lock(); }
    void setLabelAboutTitle(const std::shared_ptr<platform::ui::Label>& v) { labelAboutTitle_ = v; }
    void setLabelAboutValue(const std::shared_ptr<platform::ui::Label>& v) { labelAboutValue_ = v; }

private:
    std::weak_ptr<platform::ui::Label> labelAboutTitle_;
    std::weak_ptr<platform::ui::Label> labelAboutValue_;
};

}  // namespace zephal
