#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform::support {

class TooltipBubbleView;

// Told when the user dismissed a bubble (a tap on it, or anywhere when that is on); not told
// when the bubble is dismissed by code or after its interval.
class TooltipBubbleViewDelegate {
public:
    virtual ~TooltipBubbleViewDelegate() = default;
    virtual void tooltipBubbleWasDismissedByUser(const std::shared_ptr<TooltipBubbleView>& bubble) = 0;
};

// A bubble with a message that points at a view. Main thread only.
class TooltipBubbleView : public ui::View {
public:
    enum class Animation { Slide, Pop };
    enum class PointDirection { Up, Down };  // where the pointer points: Up = bubble below target

    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kPointerSize = 12;
    static constexpr double kPadding = 10;
    static constexpr double kSideMargin = 2;
    static constexpr double kMaxWidth = 240;

    explicit TooltipBubbleView(std::string message);
    std::string className() const override { return "TooltipBubbleView"; }
    std::string dumpLine() const override;

    const std::string& message() const { return message_; }
    const std::shared_ptr<ui::Label>& messageLabel() const { return label_; }

    // Colours: background is the view's own backgroundColor.
    std::optional<ui::Color> borderColor() const { return layer().borderColor; }
    void setBorderColor(std::optional<ui::Color> c) { layer().borderColor = c; }
    double borderWidth() const { return layer().borderWidth; }
    void setBorderWidth(double w) { layer().borderWidth = w; }
    ui::Color textColor() const { return label_->textColor(); }
    void setTextColor(ui::Color c) { label_->setTextColor(c); }

    Animation animation() const { return animation_; }
    void setAnimation(Animation a) { animation_ = a; }
    bool has3DStyle() const { return has3D_; }
    void setHas3DStyle(bool on) { has3D_ = on; }
    bool dismissTapAnywhere() const { return tapAnywhere_; }
    void setDismissTapAnywhere(bool on) { tapAnywhere_ = on; }

    std::shared_ptr<TooltipBubbleViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TooltipBubbleViewDelegate>& d) { delegate_ = d; }

    // Adds the bubble to the container, placed above the target when there is room and below it
    // otherwise, its pointer at the target's centre. With dismiss-on-tap-anywhere a clear view
    // covering the container catches taps. Presenting again re-places the bubble.
    void presentPointingAtView(const std::shared_ptr<ui::View>& target, const std::shared_ptr<ui::View>& container,
                               bool animated);
    // Takes the bubble (and its tap catcher) away; the delegate is not told.
    void dismissAnimated(bool animated);
    // Dismisses the bubble after the interval on the injectable clock (replacing an earlier
    // request); the delegate is not told.
    void autoDismissAnimated(bool animated, double interval);

    bool isPresented() const { return presented_; }
    std::shared_ptr<ui::View> targetView() const { return target_.lock(); }
    PointDirection pointDirection() const { return direction_; }
    // Where the pointer's tip lies, in the container's coordinates.
    ui::Point pointerTip() const { return tip_; }
    // The clear view that catches taps anywhere while the bubble shows (null otherwise).
    const std::shared_ptr<ui::View>& tapCatcher() const { return catcher_; }
    bool lastPresentationAnimated() const { return animatedIn_; }
    std::optional<double> autoDismissInterval() const { return autoInterval_; }

    // The coin that bubble users throw for their random choices (even odds). Tests replace it;
    // null puts the random one back.
    static bool randomChoice();
    static void setRandomChoiceSource(std::function<bool()> source);

private:
    void userTapped();

    std::string message_;
    std::shared_ptr<ui::Label> label_;
    Animation animation_ = Animation::Slide;
    bool has3D_ = false;
    bool tapAnywhere_ = false;
    std::weak_ptr<TooltipBubbleViewDelegate> delegate_;
    std::weak_ptr<ui::View> target_;
    std::shared_ptr<ui::View> catcher_;
    std::shared_ptr<foundation::Timer> timer_;
    std::optional<double> autoInterval_;
    PointDirection direction_ = PointDirection::Down;
    ui::Point tip_;
    bool presented_ = false;
    bool animatedIn_ = false;
    bool tapInstalled_ = false;
};

}  // namespace platform::support
