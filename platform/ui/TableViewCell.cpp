/*
 * Builds a cell's content view and text label on first access and adds them to the cell's view
 * tree.
 */
#include "platform/ui/TableViewCell.h"

namespace platform::ui {

TableViewCell::TableViewCell(Rect frame, std::string reuseIdentifier)
    : View(frame), reuseIdentifier_(std::move(reuseIdentifier)) {}

std::shared_ptr<View> TableViewCell::contentView() {
    if (!contentView_) {
        // Sized to the cell's bounds at creation and set to stretch with the cell; index 0 keeps
        // it behind other subviews.
        contentView_ = std::make_shared<View>(bounds());
        contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        insertSubviewAtIndex(contentView_, 0);
    }
    return contentView_;
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!textLabel_) {
        // Inset 16 points on each side, with the frame fixed from the cell's size at first access.
        textLabel_ = std::make_shared<Label>(Rect(16, 0, frame().width() - 32, frame().height()));
        contentView()->addSubview(textLabel_);
    }
    return textLabel_;
}

void TableViewCell::setFrame(Rect frame) { View::setFrame(frame); }

}  // namespace platform::ui
