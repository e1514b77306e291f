#include "platform/ui/ScrollView.h"

namespace platform::ui {

void ScrollView::setContentOffset(Point p, bool animated) {
    setBoundsOrigin(p);
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(std::static_pointer_cast<ScrollView>(shared_from_this()));
}

void ScrollView::setZoomScale(double z, bool animated) {
    zoom_ = z;
    if (auto d = delegate_.lock()) d->scrollViewDidZoom(std::static_pointer_cast<ScrollView>(shared_from_this()));
}

std::string ScrollView::dumpLine() const {
    std::string s = View::dumpLine();
    auto o = contentOffset();
    if (o.x != 0 || o.y != 0) s += " offset=" + Rect(o.x, o.y, 0, 0).description();
    if (!scrollEnabled_) s += " no-scroll";
    return s;
}

}  // namespace platform::ui
