/*
 * Holds what the page draws behind one mutex. The publish methods replace the snapshot or prompt
 * text, advance the sequence and wake waiters on the condition variable, while readers take
 * stateJson or block in waitForChange. A bounded history of screen-change areas lets changedSince
 * tell whether an input aimed at an older state still meets what the page drew.
 */
#include "platform/display/DisplayState.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/UUID.h"

namespace platform::display {

namespace {

// 32 hexadecimal digits of a new random UUID (122 random bits).
std::string newStartIdentity() {
    // Removing the dashes and lowering the case turns the UUID text into a plain run of lowercase
    // digits that a page can compare byte for byte.
    std::string id = foundation::UUID::uuidString();
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

}  // namespace

DisplayState::DisplayState() : start_(newStartIdentity()) {}

bool DisplayState::publishSnapshot(std::string snapshot, Change change, std::vector<ui::Rect> areas) {
    {
        std::lock_guard lock(mutex_);
        // An identical snapshot is no change: there is no new sequence, so waiting streams stay
        // asleep and no area is recorded.
        if (snapshot == snapshot_) return false;
        snapshot_ = std::move(snapshot);
        ++sequence_;
        // A Field change advances the sequence but not viewSequence_, and it records no area, so
        // the page's own typing never makes its later taps look stale.
        if (change != Change::Field) {
            viewSequence_ = sequence_;
            if (!areas.empty()) changes_.push_back({sequence_, change, std::move(areas)});
            // Only the newest kKeptChanges entries stay; forgotten_ takes the sequence of the
            // dropped one, so changedSince reports any older seen as changed.
            if (changes_.size() > kKeptChanges) {
                forgotten_ = changes_.front().sequence;
                changes_.pop_front();
            }
        }
    }
    changed_.notify_all();
    return true;
}

void DisplayState::publishPrompt(std::string prompt, std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        if (prompt == prompt_) return;
        prompt_ = std::move(prompt);
        ++sequence_;
        if (id == 0) shownPrompt_.reset();
        else if (!shownPrompt_ || shownPrompt_->id != id)
            shownPrompt_ = ShownPrompt{id, sequence_, foundation::Clock::shared()->steadyTicks()};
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

std::optional<std::uint64_t> DisplayState::changedSince(std::uint64_t seen, ui::Rect probe, bool forScroll) const {
    std::lock_guard lock(mutex_);
    // Walks from newest to oldest and stops at the first entry not after seen: with seen 10 and
    // entries 9, 11, 12 it checks 12, then 11.
    for (auto it = changes_.rbegin(); it != changes_.rend() && it->sequence > seen; ++it) {
        if (forScroll && it->change == Change::Scroll) continue;
        for (const auto& area : it->areas)
            if (touches(area, probe)) return it->sequence;
    }
    if (seen < forgotten_) return forgotten_;
    return std::nullopt;
}

std::optional<DisplayState::ShownPrompt> DisplayState::shownPrompt() const {
    std::lock_guard lock(mutex_);
    return shownPrompt_;
}

std::string DisplayState::stateJson(std::uint64_t* sequence) const {
    std::lock_guard lock(mutex_);
    if (sequence) *sequence = sequence_;
    return "{\"seq\":" + std::to_string(sequence_) + ",\"start\":\"" + start_ + "\",\"prompt\":" + prompt_ +
           ",\"view\":" + snapshot_ + "}";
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
