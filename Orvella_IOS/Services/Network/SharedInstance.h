#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/SharedState.h"

namespace orvella {

// The one shared instance of a class, created on first use (safely against concurrent first use)
// and kept for the life of the process. A state reset (tests starting a fresh process state)
// makes the next use create a new one; whoever still holds the old one keeps it alive.
template <class T>
class SharedInstance {
public:
    static std::shared_ptr<T> get(const std::string& name) {
        static const bool registered = [&name] {
            platform::foundation::SharedState::registerReset(name, [] {
                std::lock_guard lock(mutex());
                current().reset();
            });
            return true;
        }();
        (void)registered;
        std::lock_guard lock(mutex());
        if (!current()) current() = std::make_shared<T>();
        return current();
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
