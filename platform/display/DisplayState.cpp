#include "platform/display/DisplayState.h"

namespace platform::display {

bool DisplayState::publishSnapshot(std::string snapshot) {
    {
        std::lock_guard lock(mutex_);
        if (snapshot == snapshot_) return false;
        snapshot_ = std::move(snapshot);
        viewSequence_ = ++sequence_;
    }
    changed_.notify_all();
    return true;
}

void DisplayState::publishPrompt(std::string prompt) {
    {
        std::lock_guard lock(mutex_);
        if (prompt == prompt_) return;
        prompt_ = std::move(prompt);
        ++sequence_;
    }
    changed_.notify_all();
}

std::uint64_t DisplayState::sequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

std::uint64_t DisplayState::viewSequence() const {
    std::lock_guard lock(mutex_);
    return viewSequence_;
}

std::string DisplayState::stateJson(std::uint64_t* sequence) const {
    std::lock_guard lock(mutex_);
    if (sequence) *sequence = sequence_;
    return "{\"seq\":" + std::to_string(sequence_) + ",\"prompt\":" + prompt_ + ",\"view\":" + snapshot_ + "}";
}

std::uint64_t DisplayState::waitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || sequence_ != seen; });
    return sequence_;
}

void DisplayState::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool DisplayState::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace platform::display
