#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace orvella {

// Where a lower layer of the app takes what it may not know itself (a builder, an action, a
// source) from the app's wiring, which gives it once at the app's start (OrvellaScreens). Set and
// read on any thread. Using a point that was never given anything is a fault of the wiring, not
// a case to pass over: `get` throws std::logic_error naming the point, and the launch refuses to
// start while any point is empty.
template <class Function>
class WiringPoint {
public:
    explicit WiringPoint(std::string name) : name_(std::move(name)) {}

    void set(Function function) {
        std::lock_guard lock(mutex_);
        function_ = std::move(function);
    }
    bool wired() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(function_);
    }
    Function get() const {
        std::lock_guard lock(mutex_);
        if (!function_) throw std::logic_error(name_ + " is not wired");
        return function_;
    }
    const std::string& name() const { return name_; }

private:
    mutable std::mutex mutex_;
    Function function_;
    const std::string name_;
};

}  // namespace orvella
