#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/VirtualClock.h"

namespace orvella::testing {

// Every test case gets a fresh process state: its own temporary data directory, a virtual
// clock, an empty main queue, and every registered singleton dropped (stores reopen on the
// new directory). Background work of the previous case is waited for first.
class FreshEnvironment {
public:
    FreshEnvironment();
    ~FreshEnvironment();
    FreshEnvironment(const FreshEnvironment&) = delete;
    FreshEnvironment& operator=(const FreshEnvironment&) = delete;

    const std::string& dataDirectory() const { return dir_; }
    platform::foundation::VirtualClock& clock() { return *clock_; }
    // Runs the main queue until the condition holds, waiting up to the real-time bound for
    // background work.
    bool pump(const std::function<bool()>& condition, double realTimeout = 20.0);
    // Runs whatever is ready on the main queue now.
    void drain();
    // Moves the virtual clock forward, firing due timers in order.
    void advance(double seconds);
    // Drops every singleton and reopens the stores on the same data directory, as a new
    // process of the same installation would.
    void restart();

private:
    std::string dir_;
    std::shared_ptr<platform::foundation::VirtualClock> clock_;
};

// A fixture for test cases that need a fresh environment.
class FreshTest : public ::testing::Test {
protected:
    FreshEnvironment env;
};

// A temporary directory removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs a command through the shell; returns its exit status and (optionally) its output.
int runCommand(const std::string& command, std::string* output = nullptr);

}  // namespace orvella::testing
