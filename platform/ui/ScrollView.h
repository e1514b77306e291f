#pragma once

#include <memory>

#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/View.h"

namespace platform::ui {

// A view whose content can be moved (the content offset is the bounds origin) and zoomed.
// Setting the offset tells the delegate scrollViewDidScroll; setting the zoom scale tells it
// scrollViewDidZoom. A person's scroll (scrollBy) moves the content within its size and the
// insets and stops at the edges: the content offset stays between the minimum and the maximum
// below, and content that fits the bounds does not move.
class ScrollView : public View {
public:
    using View::View;
    std::string className() const override { return "ScrollView"; }

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p, bool animated = false);
    // The offsets at the content's start and end: (-left inset, -top inset), and the content's
    // size plus the insets minus the bounds' size (never less than the minimum).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Whether a scroll by the delta (points; positive y shows what lies below) would move the
    // content: scrolling is enabled and the offset is not at the edge in that direction.
    bool canScrollBy(Point delta) const;
    // Moves the content by the delta as a person's scroll does, stopping at the edges; the
    // delegate hears of it when the offset changed. Returns whether it did.
    bool scrollBy(Point delta);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { contentSize_ = s; }
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets e) { inset_ = e; }
    double zoomScale() const { return zoom_; }
    void setZoomScale(double z, bool animated = false);
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double z) { minZoom_ = z; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double z) { maxZoom_ = z; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool showsHorizontalScrollIndicator() const { return hIndicator_; }
    void setShowsHorizontalScrollIndicator(bool s) { hIndicator_ = s; }
    bool showsVerticalScrollIndicator() const { return vIndicator_; }
    void setShowsVerticalScrollIndicator(bool s) { vIndicator_ = s; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }

    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& d) { delegate_ = d; }

    std::string dumpLine() const override;

private:
    Size contentSize_;
    EdgeInsets inset_;
    double zoom_ = 1, minZoom_ = 1, maxZoom_ = 1;
    bool scrollEnabled_ = true, hIndicator_ = true, vIndicator_ = true, bounces_ = true;
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace platform::ui
