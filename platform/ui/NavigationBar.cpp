/*
 * Places a navigation bar's left and right bar button items, and resolves its look from its own
 * values or the process-wide appearance. placeItemViews takes each view from makeOrReuseItemView:
 * the item's custom view, or a cached BarItemButton refreshed from the item. It positions each
 * view, adds and removes only the subviews that changed, then drops cached buttons for items no
 * longer shown. It runs on every layout pass and every viewForItem call; the top item and the
 * cached items are held weakly.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationItem.h"

namespace platform::ui {

namespace {
// Gap at the bar edges and between item views, and the minimum width of a generated button, in
// points.
constexpr double kItemMargin = 8;
constexpr double kMinimumItemWidth = 44;

// The button a bar makes for a title or image item.
class BarItemButton : public Button {
public:
    BarItemButton() : Button(Rect()) {}
    std::string className() const override { return "BarItemButton"; }
};
}  // namespace

NavigationBarAppearance& NavigationBar::appearance() {
    // Never destroyed, so the returned reference stays valid for the whole process.
    static auto* a = new NavigationBarAppearance;
    return *a;
}

std::optional<Color> NavigationBar::barTintColor() const { return barTint_ ? barTint_ : appearance().barTintColor; }

// A tint set on the bar itself wins over the appearance's; the inherited tint is used only when
// neither is set.
Color NavigationBar::itemTintColor() const {
    if (hasOwnTintColor()) return tintColor();
    if (appearance().tintColor) return *appearance().tintColor;
    return tintColor();
}

std::optional<TextAttributes> NavigationBar::titleTextAttributes() const {
    return titleAttributes_ ? titleAttributes_ : appearance().titleTextAttributes;
}

bool NavigationBar::isTranslucent() const {
    if (translucent_) return *translucent_;
    return appearance().translucent.value_or(true);
}

void NavigationBar::setTopItem(const std::shared_ptr<NavigationItem>& item) {
    topItem_ = item;
    setNeedsLayout();
}

std::string NavigationBar::shownTitle() const {
    auto item = topItem_.lock();
    return item ? item->title() : std::string();
}

bool NavigationBar::showsItem(const BarButtonItem* item) const {
    auto top = topItem_.lock();
    // Matches by pointer identity against both the left and right lists.
    if (!top || !item) return false;
    for (const auto* list : {&top->leftBarButtonItems(), &top->rightBarButtonItems()})
        for (auto& b : *list)
            if (b.get() == item) return true;
    return false;
}

std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item) {
    // Places the views first, so the returned view has a current frame and content.
    if (!showsItem(item.get())) return nullptr;
    placeItemViews();
    if (auto custom = item->customView()) return custom;
    for (auto& [weak, button] : itemButtons_)
        if (weak.lock() == item) return button;
    return nullptr;
}

std::shared_ptr<View> NavigationBar::makeOrReuseItemView(const std::shared_ptr<BarButtonItem>& item) {
    if (auto custom = item->customView()) return custom;
    std::shared_ptr<Button> button;
    // Reusing a cached button avoids adding its tap target a second time.
    for (auto& [weak, b] : itemButtons_)
        if (weak.lock() == item) button = b;
    if (!button) {
        button = std::make_shared<BarItemButton>();
        std::weak_ptr<BarButtonItem> weak = item;
        // Captures the item weakly so the button never keeps it alive; a tap does nothing once the
        // item is gone.
        button->addTarget(TargetAction::block(item->actionName().empty() ? "barButtonItemTapped" : item->actionName(),
                                              [weak](const foundation::ObjectRef&) {
                                                  if (auto i = weak.lock()) i->trigger();
                                              }),
                          ControlEventTouchUpInside);
        itemButtons_.emplace_back(item, button);
    }
    // Title, image, tint, enabled state and frame are refreshed on every pass, whether the button
    // is new or reused. An empty title becomes no title.
    button->setTitle(item->title().empty() ? std::nullopt : std::optional<std::string>(item->title()), ControlStateNormal);
    button->setImage(item->image(), ControlStateNormal);
    Color tint = item->tintColor().value_or(itemTintColor());
    button->setTintColor(tint);
    button->setTitleColor(tint, ControlStateNormal);
    button->setEnabled(item->isEnabled());
    Size fit = button->sizeThatFits({});
    // Width is the fitting width but at least 44, and height is the bar's full height. For
    // example, a fit of 30 gives 44.
    button->setFrame(Rect(0, 0, std::max(fit.width, kMinimumItemWidth), frame().height()));
    return button;
}

void NavigationBar::placeItemViews() {
    std::vector<std::shared_ptr<View>> wanted;
    if (auto item = topItem_.lock()) {
        // Left items run left to right from x=8. For example, widths 44 and 60 land at x 8 and 60.
        double x = kItemMargin;
        for (auto& b : item->leftBarButtonItems()) {
            auto v = makeOrReuseItemView(b);
            Rect f = v->frame();
            v->setFrame(Rect(x, (frame().height() - f.height()) / 2, f.width(), f.height()));
            x += f.width() + kItemMargin;
            wanted.push_back(v);
        }
        // Right items run leftward from the right edge, so the first right item is the rightmost.
        // For example, in a 375-wide bar a 44-wide item sits at x 323.
        double r = frame().width() - kItemMargin;
        for (auto& b : item->rightBarButtonItems()) {
            auto v = makeOrReuseItemView(b);
            Rect f = v->frame();
            r -= f.width();
            v->setFrame(Rect(r, (frame().height() - f.height()) / 2, f.width(), f.height()));
            r -= kItemMargin;
            wanted.push_back(v);
        }
    }
    // Removes only views that are no longer wanted and are still parented here, and adds only
    // views not yet parented here.
    for (auto& v : itemViews_)
        if (std::find(wanted.begin(), wanted.end(), v) == wanted.end() && v->superview().get() == this)
            v->removeFromSuperview();
    for (auto& v : wanted)
        if (v->superview().get() != this) addSubview(v);
    itemViews_ = std::move(wanted);
    // Drops cached buttons whose item is gone or no longer shown, so an item shown again later
    // gets a new button.
    itemButtons_.erase(std::remove_if(itemButtons_.begin(), itemButtons_.end(),
                                      [this](const auto& entry) {
                                          auto item = entry.first.lock();
                                          return !item || !showsItem(item.get());
                                      }),
                       itemButtons_.end());
}

void NavigationBar::layoutSubviews() { placeItemViews(); }

std::string NavigationBar::dumpLine() const {
    std::string s = View::dumpLine();
    auto item = topItem_.lock();
    if (!item) return s;
    if (!item->title().empty()) s += " title=\"" + item->title() + "\"";
    // Describes each item by its custom view class, else its title, else its image name, adding
    // the action name when it is set.
    auto describe = [](const std::shared_ptr<BarButtonItem>& b) {
        if (b->customView()) return std::string("[custom ") + b->customView()->className() + "]";
        if (!b->title().empty()) return "[\"" + b->title() + "\"" + (b->actionName().empty() ? "" : " -> " + b->actionName()) + "]";
        if (b->image()) return "[image " + b->image()->name() + (b->actionName().empty() ? "" : " -> " + b->actionName()) + "]";
        return std::string("[item]");
    };
    for (auto& b : item->leftBarButtonItems()) s += " left=" + describe(b);
    for (auto& b : item->rightBarButtonItems()) s += " right=" + describe(b);
    return s;
}

}  // namespace platform::ui
