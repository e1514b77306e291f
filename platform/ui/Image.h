#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// An image. Images are resources registered by name (the main bundle's assets, or files inside
// a resource bundle, see Bundle::registerImage); a missing name gives no image (nullptr).
// Images made from bytes keep them: PNG bytes give the PNG's pixel size.
class Image : public foundation::Object {
public:
    enum class RenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

    Image(std::string name, Size size, double scale = 1.0);

    // By asset name in the main bundle, or by a path "<Bundle>.bundle/<file>" naming a file
    // of a resource bundle inside the main bundle. nullptr when missing.
    static std::shared_ptr<Image> named(const std::string& name);
    // By a full path as Bundle::pathForResource gives it. nullptr when missing.
    static std::shared_ptr<Image> contentsOfFile(const std::string& path);
    // An image of the bytes; nullptr when the bytes are not a PNG, JPEG or GIF image.
    static std::shared_ptr<Image> withData(const foundation::Bytes& data, double scale = 1.0);
    // An image drawn in code (text rendered into a context, a view snapshot): the given
    // size, scale, and a note of what was drawn.
    static std::shared_ptr<Image> drawn(Size size, double scale, std::string contents);

    std::string className() const override { return "Image"; }
    std::string description() const override;

    const std::string& name() const { return name_; }
    Size size() const { return size_; }
    double scale() const { return scale_; }
    RenderingMode renderingMode() const { return mode_; }
    bool isTemplate() const { return mode_ == RenderingMode::AlwaysTemplate; }
    // A copy with the rendering mode (the original is unchanged).
    std::shared_ptr<Image> imageWithRenderingMode(RenderingMode mode) const;
    // What a drawn image shows (texts drawn into it); empty for loaded images.
    const std::string& drawnContents() const { return contents_; }
    // PNG bytes of the image: the bytes it was made from when it is a PNG, else a valid PNG
    // of its pixel size (transparent).
    foundation::Bytes pngData() const;

private:
    std::string name_;
    Size size_;
    double scale_ = 1.0;
    RenderingMode mode_ = RenderingMode::Automatic;
    std::string contents_;
    foundation::Bytes data_;
};

}  // namespace platform::ui
