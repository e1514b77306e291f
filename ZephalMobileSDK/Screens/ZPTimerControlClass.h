#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"

namespace zephal {

// What the resend timer tells its delegate once the wait has ended.
class ZPTimerControlClassDelegate {
public:
    virtual ~ZPTimerControlClassDelegate() = default;
    virtual void stopTimerService() = 0;
};

// The resend timer of the one-time-code screen: counts whole seconds down from
// resendOtpInterval on a repeating one-second timer of the main run loop (the injectable
// clock), and tells its delegate once when the count has run out. Create it with
// std::make_shared; a running wait keeps the object alive until it ends.
//
// The count starts at the leading integer of resendOtpInterval (leading white space skipped,
// an optional sign, then digits; text that does not start with a number gives 0). A wait
// ends when a tick brings the count to 0 or below, or when stopTimerService is called. A start
// value of 0 or less has nothing to wait for: the wait ends at once, on the main queue, without
// a tick. Main thread only.
class ZPTimerControlClass : public platform::foundation::Object {
public:
    std::string className() const override { return "ZPTimerControlClass"; }

    const std::string& resendOtpInterval() const { return resendOtpInterval_; }
    void setResendOtpInterval(std::string interval) { resendOtpInterval_ = std::move(interval); }
    std::shared_ptr<ZPTimerControlClassDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZPTimerControlClassDelegate>& delegate) { delegate_ = delegate; }

    // Starts the wait unless one is running (a running one is neither reset nor extended).
    void startTimer();
    // Ends the wait and tells the delegate, also when no wait was running.
    void stopTimerService();
    // The tick: one second less; the wait ends when the count reaches 0 or below.
    void _timerFired(platform::foundation::Timer& timer);

    // Ticks remaining; whether a wait is running.
    std::int64_t intseconds() const { return intseconds_; }
    bool isRunning() const { return timer_ != nullptr || endPending_; }

private:
    std::shared_ptr<platform::foundation::Timer> timer_;
    std::int64_t intseconds_ = 0;
    std::weak_ptr<ZPTimerControlClassDelegate> delegate_;
    std::string resendOtpInterval_;
    // A wait that started with nothing to count and ends on the main queue.
    bool endPending_ = false;
    std::uint64_t wait_ = 0;  // which wait a queued end belongs to
};

}  // namespace zephal
