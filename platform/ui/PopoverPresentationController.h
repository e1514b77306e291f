#pragma once

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class BarButtonItem;
class View;

// Where a popover (an action sheet on a pad) points: a bar button item, or a rectangle of a
// source view. Recorded only: on this phone-sized screen the sheet shows from the bottom.
class PopoverPresentationController : public foundation::Object {
public:
    std::string className() const override { return "PopoverPresentationController"; }
    std::shared_ptr<BarButtonItem> barButtonItem() const { return barButtonItem_.lock(); }
    void setBarButtonItem(const std::shared_ptr<BarButtonItem>& item) { barButtonItem_ = item; }
    std::shared_ptr<View> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<View>& v) { sourceView_ = v; }
    Rect sourceRect() const { return sourceRect_; }
    void setSourceRect(Rect r) { sourceRect_ = r; }

private:
    std::weak_ptr<BarButtonItem> barButtonItem_;
    std::weak_ptr<View> sourceView_;
    Rect sourceRect_;
};

}  // namespace platform::ui
