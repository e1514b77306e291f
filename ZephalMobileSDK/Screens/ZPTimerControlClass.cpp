#include "ZephalMobileSDK/Screens/ZPTimerControlClass.h"

#include "platform/foundation/DispatchQueue.h"

namespace zephal {

void ZPTimerControlClass::startTimer() {
    if (isRunning()) return;
    intseconds_ = platform::foundation::leadingInteger(resendOtpInterval_);
    const auto wait = ++wait_;
    auto self = std::static_pointer_cast<ZPTimerControlClass>(shared_from_this());
    if (intseconds_ <= 0) {
        // Counting down from nothing would never reach 0: the wait ends right away.
        endPending_ = true;
        platform::foundation::DispatchQueue::main().async([self, wait] {
            if (self->endPending_ && self->wait_ == wait) self->stopTimerService();
        });
        return;
    }
    // The timer holds the object until it is invalidated.
    timer_ = platform::foundation::Timer::scheduledTimer(1.0, true,
                                                         [self](platform::foundation::Timer& timer) { self->_timerFired(timer); });
}

void ZPTimerControlClass::_timerFired(platform::foundation::Timer&) {
    --intseconds_;
    if (intseconds_ <= 0) stopTimerService();
}

void ZPTimerControlClass::stopTimerService() {
    // The timer's block holds this object: keep it alive until the end of this call.
    auto keep = shared_from_this();
    auto timer = std::move(timer_);
    timer_.reset();
    endPending_ = false;
    if (timer && timer->isValid()) timer->invalidate();
    if (auto d = delegate_.lock()) d->stopTimerService();
}

}  // namespace zephal
