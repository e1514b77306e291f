#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// Queues of work. The main queue is the main run loop's; the global queues run work
// concurrently on real threads; a serial queue runs its work one item at a time, in order,
// on a thread of its own.
class DispatchQueue {
public:
    enum class Priority { High, Default, Low, Background };

    virtual ~DispatchQueue() = default;
    static DispatchQueue& main();
    static DispatchQueue& global(Priority priority = Priority::Default);
    static std::shared_ptr<DispatchQueue> serial(std::string label);

    virtual void async(std::function<void()> work) = 0;
    // Runs the work after the delay, measured on the injectable clock (a timer on the main run
    // loop hands it to this queue when it fires).
    void asyncAfter(TimeInterval delay, std::function<void()> work);
    virtual bool isMainQueue() const { return false; }
    const std::string& label() const { return label_; }

    // Waits (real time) until every global and serial queue has no queued or running work.
    // Returns false when the timeout passed first. Tests use it to bound background work.
    static bool waitForBackgroundWork(double realTimeout = 10.0);

protected:
    explicit DispatchQueue(std::string label) : label_(std::move(label)) {}
    // How a delayed item reaches this queue; a serial queue keeps itself alive until then.
    virtual std::function<void(std::function<void()>)> deferredTarget();

private:
    std::string label_;
};

}  // namespace platform::foundation
