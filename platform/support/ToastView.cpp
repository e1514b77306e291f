/*
 * Tracks the one visible toast through a weak global, so the host's subview list, not this file,
 * keeps a toast alive. show() dismisses the previous toast, builds a new one and lets place() pick
 * a host, size the label to the text, fade in and start a one-shot timer that dismisses it.
 */
#include "platform/support/ToastView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace platform::support {

using ui::Rect;

namespace {
std::weak_ptr<ToastView> gCurrent;

}  // namespace

ToastView::ToastView(std::string message) : message_(std::move(message)) {
    label_ = std::make_shared<ui::Label>();
    label_->setText(message_);
    label_->setNumberOfLines(0);
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setTextColor(ui::Color::whiteColor());
    label_->setFont(ui::Font::systemFont(14));
    setBackgroundColor(ui::Color::black().withAlpha(0.8));
    layer().cornerRadius = 10;
    setUserInteractionEnabled(false);
}

std::shared_ptr<ToastView> ToastView::show(const std::string& message, const std::shared_ptr<ui::View>& view,
                                                double duration, Position position) {
    // A null view leaves any current toast untouched.
    if (!view) return nullptr;
    hideCurrentToast();
    auto toast = std::make_shared<ToastView>(message);
    toast->place(view, duration, position);
    gCurrent = toast;
    return toast;
}

std::shared_ptr<ToastView> ToastView::currentToast() {
    auto toast = gCurrent.lock();
    return toast && toast->showing_ ? toast : nullptr;
}

void ToastView::hideCurrentToast() {
    if (auto toast = gCurrent.lock()) toast->dismiss();
    gCurrent.reset();
}

void ToastView::place(const std::shared_ptr<ui::View>& view, double duration, Position position) {
    duration_ = duration;
    position_ = position;
    std::shared_ptr<ui::View> host = ui::Application::shared().lastWindow();
    // The host is the application's last window, else the view's window, else the view itself; the
    // area falls back to the host's bounds when empty.
    if (!host) host = view->window();
    if (!host) host = view;

    // The view's area in the host's coordinates.
    Rect area = view->frameInWindow();
    if (host == view) area = Rect(0, 0, view->bounds().width(), view->bounds().height());
    if (area.isEmpty()) area = host->bounds();

    // Example: a 375-wide area allows 375 × 0.8 − 20 = 280 for text; a 600-wide message needs
    // ceil(600 / 280) = 3 lines, so the toast is 300 wide and 3 line heights plus 20 tall.
    double maxTextWidth = std::max(1.0, area.width() * kMaxWidthRatio - 2 * kPadding);
    double textWidth = label_->font().widthOfText(message_);
    double lines = std::max(1.0, std::ceil(textWidth / maxTextWidth));
    double labelWidth = std::min(textWidth, maxTextWidth);
    double labelHeight = lines * label_->font().lineHeight();
    double width = labelWidth + 2 * kPadding;
    double height = labelHeight + 2 * kPadding;
    double x = area.midX() - width / 2;
    double y;
    switch (position) {
        case Position::Top: y = area.minY() + kMargin; break;
        case Position::Center: y = area.midY() - height / 2; break;
        default: y = area.maxY() - kMargin - height; break;
    }
    setFrame(Rect(x, y, width, height));
    label_->setFrame(Rect(kPadding, kPadding, labelWidth, labelHeight));
    addSubview(label_);
    host->addSubview(sharedSelf());
    showing_ = true;
    setAlpha(0);
    View::animate(kFadeDuration, [this] { setAlpha(1); });

    std::weak_ptr<ToastView> weak = std::static_pointer_cast<ToastView>(sharedSelf());
    timer_ = foundation::Timer::scheduledTimer(duration, false, [weak](foundation::Timer&) {
        if (auto toast = weak.lock()) {
            toast->dismiss();
            // Cleared only if this toast is still the current one, so a newer toast stays current.
            if (gCurrent.lock() == toast) gCurrent.reset();
        }
    });
}

void ToastView::dismiss() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    // The timer is stopped even when already dismissed; the captured self keeps the view alive
    // until the fade ends and it leaves its host.
    if (!showing_) return;
    showing_ = false;
    auto self = sharedSelf();
    View::animate(kFadeDuration, [this] { setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
}

std::string ToastView::dumpLine() const {
    return View::dumpLine() + " \"" + message_ + "\"";
}

}  // namespace platform::support
