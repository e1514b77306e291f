/*
 * Lays arranged subviews out one after another along the axis. sizeOf takes each view's intrinsic
 * size. It falls back to the frame size on an axis where the intrinsic value is negative, and a
 * width or height constraint's constant overrides both. layoutSubviews and intrinsicContentSize
 * both measure through sizeOf and skip hidden views, so the reported size matches the layout.
 */
#include "platform/ui/StackView.h"

#include <algorithm>

namespace platform::ui {

namespace {
Size sizeOf(const View& v) {
    Size s = v.intrinsicContentSize();
    Rect f = v.frame();
    if (s.width < 0) s.width = f.width();
    if (s.height < 0) s.height = f.height();
    // A width or height constraint wins over both the intrinsic and the frame size on its axis.
    if (auto c = v.constraintFor(LayoutConstraint::Attribute::Width)) s.width = c->constant();
    if (auto c = v.constraintFor(LayoutConstraint::Attribute::Height)) s.height = c->constant();
    return s;
}
}  // namespace

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
    insertArrangedSubview(view, arranged_.size());
}

void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) return;
    // Removing the view first turns reinsertion into a move. For example, inserting A at 2 into
    // [A, B, C] gives [B, C, A], with the index clamped after the removal.
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    index = std::min(index, arranged_.size());
    arranged_.insert(arranged_.begin() + static_cast<long>(index), view);
    // A view that is already a subview of this stack is not added again.
    if (view->superview().get() != this) addSubview(view);
    setNeedsLayout();
}

void StackView::removeArrangedSubview(const std::shared_ptr<View>& view) {
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    setNeedsLayout();
}

void StackView::layoutSubviews() {
    double pos = 0;
    Rect b = bounds();
    for (auto& v : arranged_) {
        // Hidden views take no space and add no spacing.
        if (v->isHidden()) continue;
        Size s = sizeOf(*v);
        if (axis_ == Axis::Horizontal) {
            // Fill stretches a view across the stack and Center centres it. Every other alignment
            // places it at 0 on the cross axis.
            double h = alignment_ == Alignment::Fill ? b.height() : s.height;
            // With bounds 50 tall, a view 20 tall and Center alignment, the view's y is 15.
            v->setFrame(Rect(pos, alignment_ == Alignment::Center ? (b.height() - h) / 2 : 0, s.width, h));
            pos += s.width + spacing_;
        } else {
            double w = alignment_ == Alignment::Fill ? b.width() : s.width;
            v->setFrame(Rect(alignment_ == Alignment::Center ? (b.width() - w) / 2 : 0, pos, w, s.height));
            pos += s.height + spacing_;
        }
    }
}

Size StackView::intrinsicContentSize() const {
    double along = 0, across = 0;
    int n = 0;
    for (auto& v : arranged_) {
        if (v->isHidden()) continue;
        Size s = sizeOf(*v);
        along += axis_ == Axis::Horizontal ? s.width : s.height;
        across = std::max(across, axis_ == Axis::Horizontal ? s.height : s.width);
        ++n;
    }
    // Spacing counts only gaps between shown views. For example, widths of 10, 20 and 30 with
    // spacing 5 give 70.
    if (n > 1) along += spacing_ * (n - 1);
    return axis_ == Axis::Horizontal ? Size{along, across} : Size{across, along};
}

}  // namespace platform::ui
