#pragma once

#include <csignal>

namespace platform::foundation {

// SIGINT and SIGTERM, blocked in the thread that makes this (and so in every thread it starts
// afterwards) and taken synchronously by `wait`: a program makes one before it starts its
// threads and waits on it (or has a thread of its own wait on it) to stop.
class StopSignals {
public:
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocks until one of the signals arrives; returns it.
    int wait() const;

private:
    sigset_t set_;
};

}  // namespace platform::foundation
