/*
 * Covers a view with this layer, sized to the view's bounds at origin 0, 0, with the stored alpha
 * and colour, unhidden.
 */
#include "platform/support/TranslucentBackgroundView.h"

namespace platform::support {

TranslucentBackgroundView::TranslucentBackgroundView(double alpha, ui::Color color)
    : layerAlpha_(alpha), layerColor_(color) {}

void TranslucentBackgroundView::layOn(const std::shared_ptr<ui::View>& view) {
    // A null view leaves the layer untouched and unattached.
    if (!view) return;
    ui::Rect b = view->bounds();
    setFrame(ui::Rect(0, 0, b.width(), b.height()));
    setAlpha(layerAlpha_);
    setBackgroundColor(layerColor_);
    setHidden(false);
    view->addSubview(sharedSelf());
}

}  // namespace platform::support
