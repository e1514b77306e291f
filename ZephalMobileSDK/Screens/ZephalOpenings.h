#pragma once

#include <cstdint>

namespace zephal {

// How many times the host has opened the SDK: each open pushes a fresh entry screen onto the
// host's navigation stack, and the facade counts it here as it does.
//
// An opening owns the navigation stack from then on: the SDK's screens already on it (a
// pending-authorisation or one-time-code screen of an earlier opening) are taken over by it,
// popped to or left below, and shown again when it comes back to them. So whatever a screen
// decided before a later opening no longer holds once that opening exists: a return to the host
// queued for a later turn of the main queue, or a reply to a call made before it (a fetch that
// found "nothing" may have been served before the request that the opening's push announced).
// Such a screen notes the count when it decides (or sends), and compares when it acts: a moved
// count makes the action stale, and it does nothing; the newer opening comes back to the screen
// and decides afresh. Asking instead whether the screen is on top when the action runs is not
// enough: an opening that came back to the screen in between makes it the top again.
//
// Main thread, like every screen.
class ZephalOpenings {
public:
    using Count = std::uint64_t;

    // The number of openings so far.
    static Count current();
    // Counts a new opening and returns its number; the facade calls it as it pushes the entry
    // screen.
    static Count begin();
    // Whether an opening came after the count noted.
    static bool since(Count noted) { return current() != noted; }
};

}  // namespace zephal
