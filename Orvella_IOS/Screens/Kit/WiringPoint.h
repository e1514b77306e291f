#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvella {

// Every wiring point of the app. Each point is made as the library loads and adds itself here,
// so that the launch's check (OrvellaScreens::unwired) reads what is to be wired from the points
// themselves: a new point is checked without a list to keep beside it. Points live as long as
// the process (they are read on any thread until it ends), so the list holds no dangling one.
class WiringPoints {
public:
    class Point {
    public:
        virtual ~Point() = default;
        virtual bool wired() const = 0;
        virtual const std::string& name() const = 0;
    };
    // The points in the order they were made.
    static std::vector<const Point*> all();
    static void add(const Point* point);
};

// Where a lower layer of the app takes what it may not know itself (a builder, an action, a
// source) from the app's wiring, which gives it once at the app's start (OrvellaScreens). Set and
// read on any thread. Using a point that was never given anything is a fault of the wiring, not
// a case to pass over: `get` throws std::logic_error naming the point, and the launch refuses to
// start while any point is empty. Make each point once, as the library loads and never to be
// destroyed (`WiringPoint<F>::make`), so that it is among WiringPoints::all() from the start.
template <class Function>
class WiringPoint : public WiringPoints::Point {
public:
    static WiringPoint& make(std::string name) { return *new WiringPoint(std::move(name)); }

    void set(Function function) {
        std::lock_guard lock(mutex_);
        function_ = std::move(function);
    }
    bool wired() const override {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(function_);
    }
    Function get() const {
        std::lock_guard lock(mutex_);
        if (!function_) throw std::logic_error(name_ + " is not wired");
        return function_;
    }
    const std::string& name() const override { return name_; }

private:
    explicit WiringPoint(std::string name) : name_(std::move(name)) { WiringPoints::add(this); }

    mutable std::mutex mutex_;
    Function function_;
    const std::string name_;
};

}  // namespace orvella
