/*
 * Places a bordered bubble in a container next to a target, choosing above or below so it does not
 * cover visible text, and wires taps on the bubble and, optionally, on a clear full-container
 * catcher to a user dismissal that tells the delegate. Code dismissal and the auto-dismiss timer
 * share dismissAnimated, which always drops the timer and catcher. A lock-guarded, replaceable
 * source backs the static coin flip.
 */
#include "platform/support/TooltipBubbleView.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"

namespace platform::support {

using ui::Point;
using ui::Rect;

namespace {
std::mutex gRandomMutex;
std::function<bool()> gRandomSource;


// Converts a point of `view` into `container` coordinates (both in the same window tree).
Point pointIn(const std::shared_ptr<ui::View>& container, const std::shared_ptr<ui::View>& view, Point p) {
    // Goes through window coordinates: a target point at window (50, 300) and a container origin
    // at window (0, 100) give (50, 200).
    Point inWindow = view->convertPointToWindow(p);
    Point origin = container->convertPointToWindow({0, 0});
    return {inWindow.x - origin.x, inWindow.y - origin.y};
}
}  // namespace

TooltipBubbleView::TooltipBubbleView(std::string message) : message_(std::move(message)) {
    label_ = std::make_shared<ui::Label>();
    label_->setText(message_);
    label_->setNumberOfLines(0);
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setFont(ui::Font::boldSystemFont(14));
    setBackgroundColor(ui::Color::whiteColor());
    layer().borderWidth = 1;
    layer().cornerRadius = 10;
}

bool TooltipBubbleView::randomChoice() {
    std::function<bool()> source;
    {
        std::lock_guard lock(gRandomMutex);
        source = gRandomSource;
    }
    // The source is copied under the lock and called outside it, so it may itself call
    // setRandomChoiceSource without deadlock; with none set, a per-thread engine gives even odds.
    if (source) return source();
    static thread_local std::mt19937 engine{std::random_device{}()};
    return std::bernoulli_distribution(0.5)(engine);
}

void TooltipBubbleView::setRandomChoiceSource(std::function<bool()> source) {
    std::lock_guard lock(gRandomMutex);
    gRandomSource = std::move(source);
}

namespace {
// Whether a shown label with a text among the container's views (not the target or what holds
// it, and not a control's own title) lies under the rectangle (container coordinates).
bool hidesText(ui::View& container, const ui::View& target, const Rect& area) {
    for (const auto& label : container.findSubviews<ui::Label>()) {
        // Empty labels, labels inside the target and labels holding it are never counted.
        if (label->text().empty() || label->isDescendantOfView(&target) || target.isDescendantOfView(label.get())) continue;
        bool shown = true;
        Point origin{0, 0};
        for (ui::View* v = label.get(); v && v != &container; v = v->superview().get()) {
            // A label counts as hidden when it or any ancestor below the container is hidden,
            // nearly transparent or a control; the offsets add each frame origin minus its scroll
            // origin.
            if (v->isHidden() || v->alpha() <= 0.01 || dynamic_cast<ui::Control*>(v)) shown = false;
            origin.x += v->frame().x() - v->bounds().origin.x;
            origin.y += v->frame().y() - v->bounds().origin.y;
        }
        if (!shown) continue;
        // Adding the label's own bounds origin back makes this its frame in container coordinates.
        Rect r(origin.x + label->bounds().origin.x, origin.y + label->bounds().origin.y, label->frame().width(), label->frame().height());
        // Strict comparisons, so a rectangle that only touches the label's edge does not hide it.
        if (std::min(r.maxX(), area.maxX()) > std::max(r.minX(), area.minX()) &&
            std::min(r.maxY(), area.maxY()) > std::max(r.minY(), area.minY()))
            return true;
    }
    return false;
}
}  // namespace

void TooltipBubbleView::presentPointingAtView(const std::shared_ptr<ui::View>& target,
                                              const std::shared_ptr<ui::View>& container, bool animated) {
    if (!target || !container) return;
    target_ = target;
    animatedIn_ = animated;

    Rect area = container->bounds();
    Rect t = target->bounds();
    Point topCentre = pointIn(container, target, {t.midX(), 0});
    Point bottomCentre = pointIn(container, target, {t.midX(), t.height()});

    // Example: a 320-wide container allows min(240, 316) − 20 = 220 for text; a 500-wide message
    // takes 3 lines, giving a 240-wide bubble.
    double maxText = std::min(kMaxWidth, area.width() - 2 * kSideMargin) - 2 * kPadding;
    maxText = std::max(maxText, 1.0);
    double textWidth = label_->font().widthOfText(message_);
    double lines = std::max(1.0, std::ceil(textWidth / maxText));
    double labelWidth = std::min(textWidth, maxText);
    double labelHeight = lines * label_->font().lineHeight();
    double width = labelWidth + 2 * kPadding;
    double height = labelHeight + 2 * kPadding;

    // The upper bound is raised to at least the lower one, as std::clamp needs; a bubble wider
    // than the room is pinned to the left margin.
    double x = std::clamp(topCentre.x - width / 2, area.minX() + kSideMargin,
                          std::max(area.minX() + kSideMargin, area.maxX() - kSideMargin - width));
    // Above the target when there is room, unless it would hide a text of the container there
    // (the note that says what to enter) while the room below hides none.
    const double above = topCentre.y - kPointerSize - height, below = bottomCentre.y + kPointerSize;
    const bool roomAbove = above >= area.minY();
    const bool roomBelow = below + height <= area.maxY();
    // Down is chosen when there is room above, unless the space above hides text while room below
    // exists and hides none; with no room above the bubble goes below even without room there.
    const bool downward =
        roomAbove && !(hidesText(*container, *target, Rect(x, above, width, height + kPointerSize)) && roomBelow &&
                       !hidesText(*container, *target, Rect(x, bottomCentre.y, width, height + kPointerSize)));
    double y;
    if (downward) {
        direction_ = PointDirection::Down;
        tip_ = topCentre;
        y = above;
    } else {
        direction_ = PointDirection::Up;
        tip_ = bottomCentre;
        y = below;
    }
    setFrame(Rect(x, y, width, height));
    label_->setFrame(Rect(kPadding, kPadding, labelWidth, labelHeight));
    addSubview(label_);

    std::weak_ptr<TooltipBubbleView> weak = std::static_pointer_cast<TooltipBubbleView>(sharedSelf());
    // The bubble's own recognizer is added once, so presenting again does not stack taps.
    if (!tapInstalled_) {
        tapInstalled_ = true;
        addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
            ui::TargetAction::block("tooltipBubbleTapped", [weak](const foundation::ObjectRef&) {
                if (auto bubble = weak.lock()) bubble->userTapped();
            })));
    }
    // A catcher from an earlier presentation is dropped before a new one may be made.
    if (catcher_) {
        catcher_->removeFromSuperview();
        catcher_.reset();
    }
    if (tapAnywhere_) {
        catcher_ = std::make_shared<ui::View>(Rect(0, 0, area.width(), area.height()));
        catcher_->setBackgroundColor(ui::Color::clear());
        catcher_->setAccessibilityIdentifier("TooltipBubbleTapCatcher");
        // A container that grows while the bubble shows (to make room for it) is still covered.
        catcher_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        catcher_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
            ui::TargetAction::block("tooltipBubbleBackgroundTapped", [weak](const foundation::ObjectRef&) {
                if (auto bubble = weak.lock()) bubble->userTapped();
            })));
        container->addSubview(catcher_);
    }
    container->addSubview(sharedSelf());
    presented_ = true;
    if (animated) {
        setAlpha(0);
        View::animate(kAnimationDuration, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
}

void TooltipBubbleView::dismissAnimated(bool animated) {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (catcher_) {
        catcher_->removeFromSuperview();
        catcher_.reset();
    }
    if (!presented_) return;
    presented_ = false;
    auto self = sharedSelf();
    if (animated) {
        // The animated path keeps the bubble alive through the captured self until the fade ends;
        // the immediate path removes it without changing alpha.
        View::animate(kAnimationDuration, [this] { setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
    } else {
        removeFromSuperview();
    }
}

void TooltipBubbleView::autoDismissAnimated(bool animated, double interval) {
    // The old timer is stopped before the new one replaces it; the weak capture means a pending
    // timer does not keep the bubble alive.
    if (timer_) timer_->invalidate();
    autoInterval_ = interval;
    std::weak_ptr<TooltipBubbleView> weak = std::static_pointer_cast<TooltipBubbleView>(sharedSelf());
    timer_ = foundation::Timer::scheduledTimer(interval, false, [weak, animated](foundation::Timer&) {
        if (auto bubble = weak.lock()) bubble->dismissAnimated(animated);
    });
}

void TooltipBubbleView::userTapped() {
    if (!presented_) return;
    // Taken before dismissal so the delegate gets a live pointer even after the bubble leaves its
    // container; a delegate that is gone is not told.
    auto self = std::static_pointer_cast<TooltipBubbleView>(sharedSelf());
    dismissAnimated(true);
    if (auto d = delegate()) d->tooltipBubbleWasDismissedByUser(self);
}

std::string TooltipBubbleView::dumpLine() const {
    std::string line = View::dumpLine() + " \"" + message_ + "\"";
    line += direction_ == PointDirection::Down ? " [points down" : " [points up";
    line += animation_ == Animation::Slide ? ", slide" : ", pop";
    if (has3D_) line += ", 3-D";
    return line + "]";
}

}  // namespace platform::support
