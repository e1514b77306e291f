#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/ShownViews.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Geometry.h"

namespace platform::display {

// What the page shows, shared between the main thread (which takes view-tree snapshots), the
// threads that wait for a person's answer to a prompt, and the server's threads (which serve
// the last state and wait for the next). Every change gets the next sequence number; the
// server never waits for the main thread to read it. Thread-safe.
//
// Sequence numbers count from the start of the display, so a page that outlives the program (the
// program restarted under it) meets numbers it has seen before: every state also carries the
// start's identity, a random text of its own, and a page that meets another start draws it at
// once, and an input that names another start is refused.
class DisplayState {
public:
    DisplayState();

    // What a published change was to the page whose input made it.
    enum class Change {
        Screen,  // a change of the screen
        Scroll,  // the page's own scroll moved the content: a change for its taps, not its scrolls
        Field,   // the page's own typing into the field it edits (or a tap that put the caret in
                 // a field): no change of the screen for it
    };
    // Keeps the snapshot (a JSON text) when it differs from the last; true when it did. `areas`
    // are where on the screen (window points) it shows something else than the last one
    // (ShownViews::changedAreas); by default anywhere.
    bool publishSnapshot(std::string snapshot, Change change = Change::Screen,
                         std::vector<ui::Rect> areas = {ShownViews::everywhere()});
    // Keeps the prompt shown on the page (a JSON text, "null" for none) and its id (0 for none).
    // A prompt of another id is one shown anew: its first state and time are kept.
    void publishPrompt(std::string prompt, std::uint64_t id);

    // This start's identity (32 hexadecimal digits, random), the same for the display's life.
    const std::string& start() const { return start_; }
    std::uint64_t sequence() const;
    // The sequence number at which the screen last changed for the person's taps (prompt changes
    // and the page's own typing leave it).
    std::uint64_t viewSequence() const;
    // The newest state after `seen` at which what shows within `probe` (a point when it has no
    // size) changed for an input the page made on state `seen`; none when nothing there
    // changed. The page's own typing changes nothing for it, its own scrolls change what its
    // taps meet but not what its scrolls move (`forScroll`). A state so old that the changes
    // after it are no longer kept counts as changed everywhere.
    std::optional<std::uint64_t> changedSince(std::uint64_t seen, ui::Rect probe, bool forScroll = false) const;

    // The prompt the page shows: its id, the state at which it was first shown and when (the
    // shared clock's steady reading).
    struct ShownPrompt {
        std::uint64_t id = 0;
        std::uint64_t sequence = 0;
        foundation::Ticks at = 0;
    };
    std::optional<ShownPrompt> shownPrompt() const;

    // {"seq": n, "start": "...", "prompt": ..., "view": ...}: everything the page draws;
    // `sequence` receives its sequence number.
    std::string stateJson(std::uint64_t* sequence = nullptr) const;
    // Waits until the sequence differs from `seen`, the state is closed or the timeout passes.
    // Returns the sequence then.
    std::uint64_t waitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) const;

    // Wakes every waiter for good (the display stops).
    void close();
    bool isClosed() const;

private:
    const std::string start_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t sequence_ = 0;
    std::uint64_t viewSequence_ = 0;
    // Where the screen changed at each state, newest last: the changes of the screen and of the
    // page's own scrolls, as many as kKeptChanges; `forgotten_` is the newest state whose change
    // is no longer kept.
    struct ScreenChange {
        std::uint64_t sequence;
        Change change;
        std::vector<ui::Rect> areas;
    };
    static constexpr std::size_t kKeptChanges = 256;
    std::deque<ScreenChange> changes_;
    std::uint64_t forgotten_ = 0;
    std::string snapshot_ = "null";
    std::string prompt_ = "null";
    std::optional<ShownPrompt> shownPrompt_;
    bool closed_ = false;
};

}  // namespace platform::display
