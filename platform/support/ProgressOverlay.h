#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform::support {

// The progress overlay: a view that covers the view it was made for (its bounds), with a
// centred bezel holding a spinner and a label. It starts hidden. show() and hide() act at once
// and must be called on the main thread; callers on other threads queue them on the main queue
// themselves, so the last one queued wins.
class ProgressOverlay : public ui::View {
public:
    enum class Mode { Indeterminate, Determinate, AnnularDeterminate, CustomView, Text };

    static constexpr double kAnimationDuration = 0.3;

    // An overlay sized to the view's bounds; it is not added to the view.
    static std::shared_ptr<ProgressOverlay> initWithView(const std::shared_ptr<ui::View>& view);
    explicit ProgressOverlay(ui::Rect frame = {});

    std::string className() const override { return "ProgressOverlay"; }
    std::string dumpLine() const override;

    const std::string& labelText() const { return label_->text(); }
    void setLabelText(std::string text);
    const std::string& detailsLabelText() const { return details_->text(); }
    void setDetailsLabelText(std::string text);
    Mode mode() const { return mode_; }
    void setMode(Mode mode) { mode_ = mode; }
    // 0...1, shown in the determinate modes.
    double progress() const { return progress_; }
    void setProgress(double p) { progress_ = p < 0 ? 0 : (p > 1 ? 1 : p); }

    // Shows the overlay (fading in when animated) on top of its superview.
    void show(bool animated);
    // Hides it (fading out when animated); hiding a hidden overlay changes nothing.
    void hide(bool animated);
    bool isShown() const { return shown_; }
    // Whether the spinner turns: shown in the indeterminate mode.
    bool isSpinning() const { return shown_ && mode_ == Mode::Indeterminate; }
    // When set, hiding also takes the overlay off its superview.
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }

    int showCount() const { return shows_; }
    int hideCount() const { return hides_; }

    const std::shared_ptr<ui::View>& bezelView() const { return bezel_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::Label>& detailsLabel() const { return details_; }

    void layoutSubviews() override;

private:
    void build();

    std::shared_ptr<ui::View> bezel_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Label> details_;
    Mode mode_ = Mode::Indeterminate;
    double progress_ = 0;
    bool shown_ = false;
    bool removeOnHide_ = false;
    bool built_ = false;
    int shows_ = 0;
    int hides_ = 0;
};

}  // namespace platform::support
