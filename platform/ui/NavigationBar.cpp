#include "platform/ui/NavigationBar.h"

#include "platform/foundation/SharedState.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationItem.h"

namespace platform::ui {

NavigationBarAppearance& NavigationBar::appearance() {
    static NavigationBarAppearance* a = [] {
        auto* ap = new NavigationBarAppearance;
        foundation::SharedState::registerReset("platform.ui.NavigationBar.appearance", [ap] { *ap = {}; });
        return ap;
    }();
    return *a;
}

std::optional<Color> NavigationBar::barTintColor() const { return barTint_ ? barTint_ : appearance().barTintColor; }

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

void NavigationBar::layoutSubviews() {
    for (auto& v : itemViews_)
        if (v->superview().get() == this) v->removeFromSuperview();
    itemViews_.clear();
    auto item = topItem_.lock();
    if (!item) return;
    double x = 8;
    for (auto& b : item->leftBarButtonItems()) {
        if (auto v = b->customView()) {
            Rect f = v->frame();
            v->setFrame(Rect(x, (frame().height() - f.height()) / 2, f.width(), f.height()));
            x += f.width() + 8;
            addSubview(v);
            itemViews_.push_back(v);
        }
    }
    double r = frame().width() - 8;
    for (auto& b : item->rightBarButtonItems()) {
        if (auto v = b->customView()) {
            Rect f = v->frame();
            r -= f.width();
            v->setFrame(Rect(r, (frame().height() - f.height()) / 2, f.width(), f.height()));
            r -= 8;
            addSubview(v);
            itemViews_.push_back(v);
        }
    }
}

std::string NavigationBar::dumpLine() const {
    std::string s = View::dumpLine();
    auto item = topItem_.lock();
    if (!item) return s;
    if (!item->title().empty()) s += " title=\"" + item->title() + "\"";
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
