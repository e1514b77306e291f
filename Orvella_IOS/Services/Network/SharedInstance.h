#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>


namespace orvella {

// The one shared instance of a class, created on first use (safely against concurrent first use)
// and kept until release(): the next use then creates a new one; whoever still holds the old one
// keeps it alive.
template <class T>
class SharedInstance {
public:
    static std::shared_ptr<T> get() {
        std::lock_guard lock(mutex());
        if (!current()) current() = std::make_shared<T>();
        return current();
    }
    // Lets go of the instance, as the end of the process does.
    static void release() {
        std::shared_ptr<T> released;
        std::lock_guard lock(mutex());
        released.swap(current());
    }

private:
    static std::mutex& mutex() {
        static auto* m = new std::mutex();
        return *m;
    }
    static std::shared_ptr<T>& current() {
        static auto* p = new std::shared_ptr<T>();
        return *p;
    }
};

}  // namespace orvella
