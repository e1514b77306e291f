/*
 * Implements the image view. Building it from an image sets the frame at the origin to the image's
 * point size, and the dump line names the image and, for template images, the tint.
 */
#include "platform/ui/ImageView.h"

namespace platform::ui {

ImageView::ImageView(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView(Rect{}) {
    image_ = std::move(image);
    if (image_) setFrame(Rect(0, 0, image_->size().width, image_->size().height));
}

Size ImageView::intrinsicContentSize() const {
    // Returns -1,-1 to report no intrinsic size when there is no image.
    if (!image_) return {-1, -1};
    return image_->size();
}

std::string ImageView::dumpLine() const {
    std::string s = View::dumpLine();
    if (image_) {
        s += " image=" + (image_->name().empty() ? std::string("(drawn)") : image_->name());
        if (image_->isTemplate()) s += " template tint=" + tintColor().hexString();
    }
    return s;
}

}  // namespace platform::ui
