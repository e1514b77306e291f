#pragma once

#include <memory>

#include "platform/foundation/Timer.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"

namespace orvella {

// The resend countdown of the screens that take a one-time code: the label counts 60, 59, ... 0
// once a second on the main run loop, and the tick after 0 (the 61st) turns it into the
// underlined link, which takes touches again. The screen keeps one and forwards its timer's
// ticks to it.
class ResendCountdown {
public:
    static constexpr int kSeconds = 60;
    static constexpr double kInterval = 1.0;
    static constexpr const char* kCountdownText = "Gửi lại mã xác nhận sau ";
    static constexpr const char* kLinkText = "Gửi lại mã xác nhận";

    ResendCountdown() = default;
    ResendCountdown(const ResendCountdown&) = delete;
    ResendCountdown& operator=(const ResendCountdown&) = delete;
    // A running timer ends with its screen.
    ~ResendCountdown();

    // Starts (or restarts) at 60: the label takes no touches and shows 60 s; a running timer is
    // invalidated and a new repeating one calls `tick` every second.
    void start(platform::ui::Label* label, platform::foundation::Timer::Block tick);
    // The same, with ticks forwarded to `screen`'s member while the screen lives; the timer is
    // invalidated at the first tick after it is gone.
    template <class Screen>
    void start(platform::ui::Label* label, const std::shared_ptr<Screen>& screen, void (Screen::*onTick)()) {
        std::weak_ptr<Screen> weak = screen;
        start(label, [weak, onTick](platform::foundation::Timer& timer) {
            if (auto living = weak.lock()) ((*living).*onTick)();
            else timer.invalidate();
        });
    }
    // Taps on the label (the link, once it shows) go to `screen`'s `onTap`
    // ("handleTapResetOtpLabelWithGesture").
    template <class Screen>
    static void forwardTaps(platform::ui::Label* label, const std::shared_ptr<Screen>& screen,
                            void (Screen::*onTap)(platform::foundation::ObjectRef)) {
        if (!label) return;
        label->addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>(
            platform::ui::TargetAction::bind(screen, "handleTapResetOtpLabelWithGesture", onTap)));
    }
    // One tick: one second less while any is left, else the link and the timer ended.
    void tick(platform::ui::Label* label);

    int secondsRemaining() const { return secondsRemaining_; }
    // The running timer; none once the link is shown.
    const std::shared_ptr<platform::foundation::Timer>& timer() const { return timer_; }

    // "Gửi lại mã xác nhận sau " with the seconds and "s": dark, "FS-Magistral" at 12 points.
    static void showRemaining(platform::ui::Label& label, int seconds);
    // "Gửi lại mã xác nhận" underlined whole: red, "FS-Magistral" at 12 points.
    static void showLink(platform::ui::Label& label);

private:
    void endTimer();

    std::shared_ptr<platform::foundation::Timer> timer_;
    int secondsRemaining_ = kSeconds;
};

}  // namespace orvella
