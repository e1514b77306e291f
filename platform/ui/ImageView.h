/*
 * Declares a non-interactive view holding a main image and an optional highlighted image. setImage
 * only replaces the pointer; unlike the image constructor, it neither resizes the frame nor
 * requests layout.
 */
#pragma once

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Shows an image (a template image in the view's tint colour).
class ImageView : public View {
public:
    explicit ImageView(Rect frame = {});
    explicit ImageView(std::shared_ptr<Image> image);
    std::string className() const override { return "ImageView"; }

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
    std::shared_ptr<Image> highlightedImage() const { return highlighted_; }
    void setHighlightedImage(std::shared_ptr<Image> image) { highlighted_ = std::move(image); }
    Size intrinsicContentSize() const override;
    std::string dumpLine() const override;

private:
    // Shared pointers, so the same Image can be held by several views at once.
    std::shared_ptr<Image> image_, highlighted_;
};

}  // namespace platform::ui
