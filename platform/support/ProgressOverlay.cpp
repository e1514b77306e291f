/*
 * Keeps a full-size overlay, hidden and transparent at first, whose bezel and two labels are made
 * in the constructor but attached only by build(), which runs once and is called again by every
 * text setter and by show(). show() sizes the overlay to its superview, raises it and fades it in;
 * hide() fades it out and then hides it, optionally removing it. layoutSubviews centres the bezel
 * and stacks spinner room, label and details inside it.
 */
#include "platform/support/ProgressOverlay.h"

#include <algorithm>

namespace platform::support {

using ui::Color;
using ui::Rect;

namespace {
constexpr double kBezelPadding = 20;
constexpr double kSpinnerSize = 37;
}  // namespace

// A null view gives an empty frame; show() later resizes the overlay to whatever superview it has.
std::shared_ptr<ProgressOverlay> ProgressOverlay::initWithView(const std::shared_ptr<ui::View>& view) {
    auto hud = std::make_shared<ProgressOverlay>(view ? view->bounds() : Rect());
    hud->build();
    return hud;
}

ProgressOverlay::ProgressOverlay(Rect frame) : View(frame) {
    bezel_ = std::make_shared<ui::View>();
    label_ = std::make_shared<ui::Label>();
    details_ = std::make_shared<ui::Label>();
    setHidden(true);
    setAlpha(0);
    setBackgroundColor(Color::clear());
}

void ProgressOverlay::build() {
    if (built_) return;
    built_ = true;
    bezel_->setBackgroundColor(Color::white(0.8, 0.9));
    bezel_->layer().cornerRadius = 5;
    label_->setFont(ui::Font::boldSystemFont(16));
    label_->setTextAlignment(ui::TextAlignment::Center);
    details_->setFont(ui::Font::boldSystemFont(12));
    details_->setTextAlignment(ui::TextAlignment::Center);
    details_->setNumberOfLines(0);
    addSubview(bezel_);
    bezel_->addSubview(label_);
    bezel_->addSubview(details_);
    setNeedsLayout();
}

void ProgressOverlay::setLabelText(std::string text) {
    build();
    label_->setText(std::move(text));
    setNeedsLayout();
}

void ProgressOverlay::setDetailsLabelText(std::string text) {
    build();
    details_->setText(std::move(text));
    setNeedsLayout();
}

void ProgressOverlay::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    ui::Size labelSize = label_->intrinsicContentSize();
    ui::Size detailsSize = details_->text().empty() ? ui::Size{0, 0} : details_->intrinsicContentSize();
    // Example: bounds 320 wide give a 240 limit; a 100-wide label makes the content max(37, 100,
    // 0) = 100, so the bezel is 140 wide and, outside Text mode, 20 + 45 + label and details
    // heights + 20 tall.
    double maxWidth = std::max(0.0, b.width() - 4 * kBezelPadding);
    double contentWidth = std::min(maxWidth, std::max({kSpinnerSize, labelSize.width, detailsSize.width}));
    double height = kBezelPadding + (mode_ == Mode::Text ? 0 : kSpinnerSize + 8) + labelSize.height +
                    detailsSize.height + kBezelPadding;
    double width = contentWidth + 2 * kBezelPadding;
    bezel_->setFrame(Rect(b.midX() - width / 2, b.midY() - height / 2, width, height));
    double y = kBezelPadding + (mode_ == Mode::Text ? 0 : kSpinnerSize + 8);
    label_->setFrame(Rect(kBezelPadding, y, contentWidth, labelSize.height));
    details_->setFrame(Rect(kBezelPadding, y + labelSize.height, contentWidth, detailsSize.height));
}

void ProgressOverlay::show(bool animated) {
    build();
    // Counted on every call, even when already shown; shown_ is set before any fade so a hide()
    // right after works.
    ++shows_;
    shown_ = true;
    if (auto parent = superview()) {
        setFrame(parent->bounds());
        parent->bringSubviewToFront(sharedSelf());
    }
    setHidden(false);
    // Laid out now so the bezel is placed before the overlay becomes visible.
    layoutNow();
    if (animated) {
        View::animate(kAnimationDuration, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
}

void ProgressOverlay::hide(bool animated) {
    if (!shown_) return;
    // Only real hides are counted, since a hidden overlay returns early above.
    ++hides_;
    shown_ = false;
    auto finish = [this] {
        setHidden(true);
        if (removeOnHide_) removeFromSuperview();
    };
    if (animated) {
        // Keep the overlay alive until the fade has ended.
        auto self = sharedSelf();
        View::animate(kAnimationDuration, [this] { setAlpha(0); }, [self, finish](bool) { finish(); });
    } else {
        setAlpha(0);
        finish();
    }
}

std::string ProgressOverlay::dumpLine() const {
    std::string line = View::dumpLine();
    line += shown_ ? " [shown" : " [hidden";
    if (isSpinning()) line += ", spinning";
    line += "]";
    if (!label_->text().empty()) line += " \"" + label_->text() + "\"";
    return line;
}

}  // namespace platform::support
