#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "platform/ui/TargetAction.h"

namespace platform::ui {

class Image;
class View;

// An item of a navigation bar: a title or an image with an action, or a custom view.
class BarButtonItem : public foundation::Object {
public:
    enum class Style { Plain, Done };

    static std::shared_ptr<BarButtonItem> withTitle(std::string title, Style style, std::optional<TargetAction> action);
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<Image> image, Style style, std::optional<TargetAction> action);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    std::string className() const override { return "BarButtonItem"; }
    std::string description() const override;

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> i) { image_ = std::move(i); }
    Style style() const { return style_; }
    void setStyle(Style s) { style_ = s; }
    std::shared_ptr<View> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v) { customView_ = std::move(v); }
    const std::optional<Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c) { tint_ = c; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    std::optional<TargetAction> action() const { return action_ ? std::optional<TargetAction>(*action_) : std::nullopt; }
    void setAction(std::optional<TargetAction> a);
    // The action's name, or empty.
    std::string actionName() const { return action_ ? action_->name : std::string(); }

    // Sends the action with this item as sender (a custom view's control gets its
    // touch-up-inside instead). False when disabled or there is nothing to send. The stored
    // callable itself runs, so a mutable lambda keeps its state between taps. This is what a
    // shown item does when tapped; a person's tap goes through UserInput, which checks that a
    // person could reach them.
    bool trigger();

private:
    std::string title_;
    std::shared_ptr<Image> image_;
    Style style_ = Style::Plain;
    std::shared_ptr<View> customView_;
    std::optional<Color> tint_;
    bool enabled_ = true;
    long tag_ = 0;
    std::shared_ptr<TargetAction> action_;  // kept alive by a running call that replaces it
};

}  // namespace platform::ui
