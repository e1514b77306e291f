/*
 * Treats the bounds origin as the content offset. A scroll by a delta is clamped between the
 * minimum and maximum offsets, and the scroll view moves only when the clamped result differs from
 * the current offset. Each offset or zoom change is passed to a delegate held weakly, which is
 * skipped once it is gone.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

namespace platform::ui {

void ScrollView::setContentOffset(Point p, bool animated) {
    setBoundsOrigin(p);
    // The delegate is told on every call, even when the offset is unchanged.
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(std::static_pointer_cast<ScrollView>(shared_from_this()));
}

Point ScrollView::minimumContentOffset() const { return Point{-inset_.left, -inset_.top}; }

Point ScrollView::maximumContentOffset() const {
    const Point min = minimumContentOffset();
    const Size shown = bounds().size;
    // With content 1000 tall, a bottom inset of 34, no top inset and bounds 812 tall, the maximum
    // y is 222. Content 500 tall gives -278, which is raised to the minimum of 0, so that content
    // cannot move.
    return Point{std::max(min.x, contentSize_.width + inset_.right - shown.width),
                 std::max(min.y, contentSize_.height + inset_.bottom - shown.height)};
}

namespace {
// The offset after a scroll by the delta, kept between the two ends.
Point clampedOffset(Point offset, Point delta, Point min, Point max) {
    return Point{std::clamp(offset.x + delta.x, min.x, max.x), std::clamp(offset.y + delta.y, min.y, max.y)};
}
}  // namespace

bool ScrollView::canScrollBy(Point delta) const {
    if (!scrollEnabled_) return false;
    Point offset = contentOffset();
    Point next = clampedOffset(offset, delta, minimumContentOffset(), maximumContentOffset());
    // The move is judged after clamping. For example, at offset 0 a scroll by -10 clamps back to
    // 0, so the answer is false.
    return next.x != offset.x || next.y != offset.y;
}

bool ScrollView::scrollBy(Point delta) {
    if (!canScrollBy(delta)) return false;
    setContentOffset(clampedOffset(contentOffset(), delta, minimumContentOffset(), maximumContentOffset()));
    return true;
}

void ScrollView::setZoomScale(double z, bool animated) {
    zoom_ = z;
    if (auto d = delegate_.lock()) d->scrollViewDidZoom(std::static_pointer_cast<ScrollView>(shared_from_this()));
}

std::string ScrollView::dumpLine() const {
    std::string s = View::dumpLine();
    auto o = contentOffset();
    // The offset is printed only when it is nonzero, written as a rectangle of zero size.
    if (o.x != 0 || o.y != 0) s += " offset=" + Rect(o.x, o.y, 0, 0).description();
    if (!scrollEnabled_) s += " no-scroll";
    return s;
}

}  // namespace platform::ui
