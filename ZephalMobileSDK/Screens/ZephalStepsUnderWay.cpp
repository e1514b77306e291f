#include "ZephalMobileSDK/Screens/ZephalStepsUnderWay.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace zephal {

namespace {

using platform::foundation::DispatchQueue;
using platform::foundation::Timer;

// One wait for the steps to end, until it has run.
struct Waiting {
    std::function<void(bool)> then;
    std::shared_ptr<Timer> bound;
};

struct State {
    // Counted on whatever thread lets a mark go.
    std::atomic<int> underWay{0};
    std::atomic<int> answering{0};
    // Main thread only.
    std::vector<std::shared_ptr<Waiting>> waiting;
};

State& state() {
    static State s;
    return s;
}

// Main thread: hands every wait to the main queue once no step is under way.
void runWaiting() {
    if (state().underWay.load() > 0) return;
    auto waiting = std::exchange(state().waiting, {});
    for (auto& w : waiting) {
        if (w->bound) w->bound->invalidate();
        DispatchQueue::main().async([then = std::move(w->then)] { then(false); });
    }
}

// The wait's bound, once `bound` seconds from now: it passes unless a key prompt of a step is up,
// when it is looked at again a bound later.
void armBound(const std::shared_ptr<Waiting>& waiting, platform::foundation::TimeInterval bound) {
    std::weak_ptr<Waiting> weak = waiting;
    waiting->bound = Timer::scheduledTimer(bound, false, [weak, bound](Timer&) {
        auto w = weak.lock();
        auto& all = state().waiting;
        auto at = std::find(all.begin(), all.end(), w);
        if (!w || at == all.end()) return;
        if (state().answering.load() > 0) {
            armBound(w, bound);
            return;
        }
        all.erase(at);
        w->then(true);
    });
}

}  // namespace

ZephalStepsUnderWay::UnderWay ZephalStepsUnderWay::begin() {
    ++state().underWay;
    // The count goes down however the step ends: its last holder lets the mark go.
    return std::shared_ptr<void>(nullptr, [](void*) {
        if (--state().underWay != 0) return;
        if (platform::foundation::isMainThread()) runWaiting();
        else DispatchQueue::main().async(runWaiting);
    });
}

bool ZephalStepsUnderWay::isUnderWay() { return state().underWay.load() > 0; }

ZephalStepsUnderWay::UnderWay ZephalStepsUnderWay::personAnswering() {
    ++state().answering;
    return std::shared_ptr<void>(nullptr, [](void*) { --state().answering; });
}

void ZephalStepsUnderWay::whenNoneUnderWay(std::function<void(bool)> then, platform::foundation::TimeInterval bound) {
    if (!then) return;
    if (!isUnderWay()) {
        DispatchQueue::main().async([then = std::move(then)] { then(false); });
        return;
    }
    auto waiting = std::make_shared<Waiting>();
    waiting->then = std::move(then);
    armBound(waiting, bound);
    state().waiting.push_back(std::move(waiting));
}

}  // namespace zephal
