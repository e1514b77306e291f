#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace platform::support {

// A translucent layer that covers a view and takes every touch meant for what lies below it.
// Laying it on a view again moves it to the top instead of doubling it.
class TranslucentBackgroundView : public ui::View {
public:
    explicit TranslucentBackgroundView(double alpha = 0.5, ui::Color color = ui::Color::lightGray());

    std::string className() const override { return "TranslucentBackgroundView"; }

    // Sizes the layer to the view's bounds (origin 0, 0), gives it its alpha and colour, and
    // adds it as the topmost subview of the view.
    void layOn(const std::shared_ptr<ui::View>& view);
    // Takes the layer off whatever view holds it.
    void remove() { removeFromSuperview(); }
    bool isLaid() const { return superview() != nullptr; }

    double layerAlpha() const { return layerAlpha_; }
    void setLayerAlpha(double a) { layerAlpha_ = a; }
    const ui::Color& layerColor() const { return layerColor_; }
    void setLayerColor(ui::Color c) { layerColor_ = c; }

private:
    double layerAlpha_;
    ui::Color layerColor_;
};

}  // namespace platform::support
