#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

class NavigationItem;

// Text attributes of a bar title.
struct TextAttributes {
    std::optional<Color> foregroundColor;
    std::optional<Font> font;
    bool operator==(const TextAttributes&) const = default;
};

// The process-wide look of navigation bars: a bar without its own value uses these.
struct NavigationBarAppearance {
    std::optional<Color> barTintColor;
    std::optional<Color> tintColor;
    std::optional<TextAttributes> titleTextAttributes;
    std::optional<bool> translucent;
};

class BarButtonItem;
class Button;

// The bar of a navigation controller. It shows the navigation item of the controller on top:
// its title and its bar button items. Every shown item is a subview: its custom view, or a
// button the bar makes for a title or image item (class "BarItemButton", the item's title,
// image and enabled state; a tap on it triggers the item). Left items line up from the left
// edge, right items from the right edge. The item views follow the item at each layout pass
// and whenever viewForItem() is asked.
class NavigationBar : public View {
public:
    using View::View;
    std::string className() const override { return "NavigationBar"; }

    // The global appearance (assign a default-made one to forget what was set).
    static NavigationBarAppearance& appearance();

    // Own value, else the appearance's.
    std::optional<Color> barTintColor() const;
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
    // Own tint, else the appearance's, else the inherited tint.
    Color itemTintColor() const;
    std::optional<TextAttributes> titleTextAttributes() const;
    void setTitleTextAttributes(std::optional<TextAttributes> a) { titleAttributes_ = std::move(a); }
    bool isTranslucent() const;
    void setTranslucent(bool t) { translucent_ = t; }

    // The item shown (the top controller's), set by the navigation controller.
    std::shared_ptr<NavigationItem> topItem() const { return topItem_.lock(); }
    void setTopItem(const std::shared_ptr<NavigationItem>& item);
    // The title shown: the item's title view is not text; this is the item's title.
    std::string shownTitle() const;

    // Whether the item is one of the shown item's left or right items.
    bool showsItem(const BarButtonItem* item) const;
    // The view that shows the item in this bar (its custom view or the bar's button for it),
    // brought up to date; nullptr when the bar does not show the item.
    std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item);

    void layoutSubviews() override;
    std::string dumpLine() const override;

private:
    // Puts the views of the shown item's bar buttons in place (adding and removing only what
    // changed, so a custom view that is editing keeps its focus).
    void placeItemViews();
    std::shared_ptr<View> makeOrReuseItemView(const std::shared_ptr<BarButtonItem>& item);

    std::optional<Color> barTint_;
    std::optional<TextAttributes> titleAttributes_;
    std::optional<bool> translucent_;
    std::weak_ptr<NavigationItem> topItem_;
    std::vector<std::shared_ptr<View>> itemViews_;
    // The buttons made for title and image items, reused while the item is shown.
    std::vector<std::pair<std::weak_ptr<BarButtonItem>, std::shared_ptr<Button>>> itemButtons_;
};

}  // namespace platform::ui
