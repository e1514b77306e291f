/*
 * Builds navigation bar items through three factories and sends their actions. Each factory
 * returns a shared_ptr, which trigger() relies on when it takes shared_from_this. trigger() takes
 * one of two paths: a custom view that is a Control gets a touch-up-inside event; otherwise the
 * stored TargetAction is called with the item as sender.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, Style style, std::optional<TargetAction> action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->setAction(std::move(action));
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<Image> image, Style style,
                                                        std::optional<TargetAction> action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = std::move(image);
    item->style_ = style;
    item->setAction(std::move(action));
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

void BarButtonItem::setAction(std::optional<TargetAction> a) {
    // An empty optional clears the action; a present one is moved into a new heap TargetAction.
    action_ = a ? std::make_shared<TargetAction>(std::move(*a)) : nullptr;
}

std::string BarButtonItem::description() const {
    std::string s = "<BarButtonItem";
    if (!title_.empty()) s += " \"" + title_ + "\"";
    if (image_) s += " image=" + image_->name();
    if (customView_) s += " custom=" + customView_->className();
    if (action_) s += " action=" + action_->name;
    return s + ">";
}

bool BarButtonItem::trigger() {
    if (!enabled_) return false;
    if (customView_) {
        // A custom view that is not a Control cannot be triggered, so the item reports false even
        // when it is enabled.
        if (auto control = std::dynamic_pointer_cast<Control>(customView_)) {
            if (!control->isEnabled()) return false;
            control->sendActionsForControlEvents(ControlEventTouchUpInside);
            return true;
        }
        return false;
    }
    // All three must hold: an action, a live target and a callable.
    if (!action_ || !action_->targetAlive() || !action_->call) return false;
    // The sender is this item as a shared_ptr, so the item must be owned by one, as each factory
    // ensures.
    auto self = shared_from_this();
    auto action = action_;  // the pointer: the callable stays where it is
    action->call(self);
    return true;
}

}  // namespace platform::ui
