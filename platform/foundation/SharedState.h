#pragma once

#include <functional>
#include <string>

namespace platform::foundation {

// Process-wide singletons register how to drop their state here, so that a test can start
// from a fresh process state (a new data directory, no windows, empty queues) and so that
// "restarting" means reopening the stores on the same data directory.
class SharedState {
public:
    static void registerReset(const std::string& name, std::function<void()> reset);
    // Runs every registered reset, in registration order.
    static void resetAll();
};

}  // namespace platform::foundation
