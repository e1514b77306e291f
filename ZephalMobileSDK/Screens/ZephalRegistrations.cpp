/*
 * Counts this device's registrations under way and holds callbacks until the count is back to
 * zero, all in one process-wide state. begin raises the count and returns a shared_ptr whose
 * deleter lowers it, so copies of the value share one decrement. The release that reaches zero
 * sends every waiting callback to the main queue in the order it was added.
 */
#include "ZephalMobileSDK/Screens/ZephalRegistrations.h"

#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

namespace zephal {

namespace {

struct State {
    int underWay = 0;
    std::vector<std::function<void()>> waiting;
};

State& state() {
    static State s;
    return s;
}

void runWaiting() {
    // The list is emptied before anything is dispatched, so a callback added after this point
    // waits for the next return to zero instead of being sent twice.
    auto waiting = std::exchange(state().waiting, {});
    for (auto& then : waiting) platform::foundation::DispatchQueue::main().async(std::move(then));
}

}  // namespace

ZephalRegistrations::UnderWay ZephalRegistrations::begin() {
    ++state().underWay;
    // The count goes down however the registration ends: the holder lets the value go.
    return std::shared_ptr<void>(nullptr, [](void*) {
        if (--state().underWay == 0) runWaiting();
    });
}

bool ZephalRegistrations::isUnderWay() { return state().underWay > 0; }

void ZephalRegistrations::whenNoneUnderWay(std::function<void()> then) {
    if (!then) return;
    if (!isUnderWay()) {
        platform::foundation::DispatchQueue::main().async(std::move(then));
        return;
    }
    state().waiting.push_back(std::move(then));
}

}  // namespace zephal
