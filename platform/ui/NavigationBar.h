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

// The bar of a navigation controller. It shows the navigation item of the controller on top
// (its title, its bar button items; custom views of the items become subviews at each layout
// pass).
class NavigationBar : public View {
public:
    using View::View;
    std::string className() const override { return "NavigationBar"; }

    // The global appearance (reset with the shared state).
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

    void layoutSubviews() override;
    std::string dumpLine() const override;

private:
    std::optional<Color> barTint_;
    std::optional<TextAttributes> titleAttributes_;
    std::optional<bool> translucent_;
    std::weak_ptr<NavigationItem> topItem_;
    std::vector<std::shared_ptr<View>> itemViews_;
};

}  // namespace platform::ui
