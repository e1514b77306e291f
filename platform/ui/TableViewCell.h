/*
 * Declares a table row view whose content view and text label are created on demand, with a reuse
 * identifier that TableView uses for pooling and a selected flag that TableView sets. The
 * selection style and accessory type are only stored here.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform::ui {

// A row of a table: a content view (where a cell's own subviews go), an optional text label,
// the reuse identifier and the selected state.
class TableViewCell : public View {
public:
    enum class SelectionStyle { None, Blue, Gray, Default };
    enum class AccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };

    // The default 44-point height is what reloadData uses for an automatic row height.
    explicit TableViewCell(Rect frame = {0, 0, 320, 44}, std::string reuseIdentifier = {});
    std::string className() const override { return "TableViewCell"; }

    std::shared_ptr<View> contentView();
    std::shared_ptr<Label> textLabel();
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }
    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle s) { selectionStyle_ = s; }
    AccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(AccessoryType a) { accessory_ = a; }
    bool isSelected() const { return selected_; }
    // Overridable; the base only records the flag and ignores animated.
    virtual void setSelected(bool selected, bool animated) { selected_ = selected; }
    // Called by TableView on a pooled cell before it is handed out again.
    virtual void prepareForReuse() {}
    void setFrame(Rect frame) override;

private:
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::string reuseIdentifier_;
    SelectionStyle selectionStyle_ = SelectionStyle::Default;
    AccessoryType accessory_ = AccessoryType::None;
    bool selected_ = false;
};

}  // namespace platform::ui
