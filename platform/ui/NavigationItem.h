/*
 * Stores what the bar shows for one controller: a title, an optional title view, left and right
 * button lists, a back item and a flag to hide the back button. The single-item accessors are
 * views over the lists. The getters return the first entry or nullptr, and the setters replace the
 * list with one item or with none. After a list of several items is set, the single getter returns
 * only the first, and setting a single item discards the rest.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::ui {

class BarButtonItem;
class View;

// What a controller shows in the navigation bar while it is on top.
class NavigationItem : public foundation::Object {
public:
    std::string className() const override { return "NavigationItem"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    std::shared_ptr<View> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v) { titleView_ = std::move(v); }
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) { left_ = std::move(items); }
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) { right_ = std::move(items); }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h) { hidesBack_ = h; }
    std::shared_ptr<BarButtonItem> backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) { back_ = std::move(item); }

private:
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> left_, right_;
    // The back item is held apart from the left list, so setting left items does not replace it.
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBack_ = false;
};

}  // namespace platform::ui
