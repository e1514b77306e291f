#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform::display {

// What the page shows, shared between the main thread (which takes view-tree snapshots), the
// threads that wait for a person's answer to a prompt, and the server's threads (which serve
// the last state and wait for the next). Every change gets the next sequence number; the
// server never waits for the main thread to read it. Thread-safe.
class DisplayState {
public:
    // Keeps the snapshot (a JSON text) when it differs from the last; true when it did.
    bool publishSnapshot(std::string snapshot);
    // Keeps the prompt shown on the page (a JSON text, "null" for none).
    void publishPrompt(std::string prompt);

    std::uint64_t sequence() const;
    // The sequence number at which the view tree last changed (prompt changes leave it).
    std::uint64_t viewSequence() const;
    // {"seq": n, "prompt": ..., "view": ...}: everything the page draws; `sequence` receives
    // its sequence number.
    std::string stateJson(std::uint64_t* sequence = nullptr) const;
    // Waits until the sequence differs from `seen`, the state is closed or the timeout passes.
    // Returns the sequence then.
    std::uint64_t waitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) const;

    // Wakes every waiter for good (the display stops).
    void close();
    bool isClosed() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t sequence_ = 0;
    std::uint64_t viewSequence_ = 0;
    std::string snapshot_ = "null";
    std::string prompt_ = "null";
    bool closed_ = false;
};

}  // namespace platform::display
