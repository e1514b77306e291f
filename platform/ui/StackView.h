#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

// Lays its arranged subviews out in a row or a column (shown ones only, in order, each at
// its intrinsic size, or its frame size when it has none, with the spacing between).
class StackView : public View {
public:
    enum class Axis { Horizontal, Vertical };
    enum class Distribution { Fill, FillEqually, FillProportionally, EqualSpacing, EqualCentering };
    enum class Alignment { Fill, Leading, Center, Trailing };

    using View::View;
    std::string className() const override { return "StackView"; }

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const std::shared_ptr<View>& view);
    void insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index);
    // Stops arranging the view (it stays a subview, as the platform does).
    void removeArrangedSubview(const std::shared_ptr<View>& view);
    Axis axis() const { return axis_; }
    void setAxis(Axis a) { axis_ = a; setNeedsLayout(); }
    double spacing() const { return spacing_; }
    void setSpacing(double s) { spacing_ = s; setNeedsLayout(); }
    Distribution distribution() const { return distribution_; }
    void setDistribution(Distribution d) { distribution_ = d; }
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment a) { alignment_ = a; }

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;

private:
    std::vector<std::shared_ptr<View>> arranged_;
    Axis axis_ = Axis::Horizontal;
    double spacing_ = 0;
    Distribution distribution_ = Distribution::Fill;
    Alignment alignment_ = Alignment::Fill;
};

}  // namespace platform::ui
