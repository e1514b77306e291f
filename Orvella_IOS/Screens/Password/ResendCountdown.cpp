/*
 * Drives the code-resend label. start shows 60 and schedules a repeating timer, and each tick
 * lowers the count and redraws it. At zero, the tick restores touches, draws the link and drops
 * the timer.
 */
#include "Orvella_IOS/Screens/Password/ResendCountdown.h"

#include <string>

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/LabelExtension.h"
#include "platform/ui/AttributedString.h"

namespace orvella {

using namespace platform::ui;
using platform::foundation::Timer;

ResendCountdown::~ResendCountdown() { endTimer(); }

void ResendCountdown::endTimer() {
    if (timer_) timer_->invalidate();
    // Resetting after invalidating makes timer() report none and turns the destructor's later call
    // into a no-op.
    timer_.reset();
}

void ResendCountdown::start(Label* label, Timer::Block tick) {
    if (label) {
        label->setUserInteractionEnabled(false);
        showRemaining(*label, kSeconds);
    }
    secondsRemaining_ = kSeconds;
    // The old timer ends before the new one is scheduled, so two timers never decrement one count.
    endTimer();
    timer_ = Timer::scheduledTimer(kInterval, true, std::move(tick));
}

void ResendCountdown::tick(Label* label) {
    // Trace: after start, ticks 1 to 60 show 59 down to 0; tick 61 finds 0 and shows the link.
    if (secondsRemaining_ >= 1) {
        --secondsRemaining_;
        if (label) showRemaining(*label, secondsRemaining_);
        return;
    }
    if (label) {
        label->setUserInteractionEnabled(true);
        showLink(*label);
    }
    endTimer();
}

void ResendCountdown::showRemaining(Label& label, int seconds) {
    AttributedString text(std::string(kCountdownText) + std::to_string(seconds) + "s");
    TextAttributesRun run;
    // The range spans the whole string, so the colour and font cover the digits too.
    run.range = Range{0, text.length()};
    run.foregroundColor = EnumConstant::darkColor();
    run.font = EnumConstant::font(EnumConstant::kFontRegular, 12);
    text.addAttributes(run);
    label.setAttributedText(text);
}

void ResendCountdown::showLink(Label& label) {
    LabelExtension::setUnderlinedText(label, std::nullopt, std::nullopt, kLinkText, EnumConstant::redColor(),
                                      EnumConstant::font(EnumConstant::kFontRegular, 12));
}

}  // namespace orvella
