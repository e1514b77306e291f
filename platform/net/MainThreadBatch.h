#pragma once

// The rules by which the main thread drives its own requests: those whose completion goes to
// the main queue and that need nothing of the network thread (no trust evaluator, no long
// poll), started on the main thread or handed to it from another thread. MainThreadTransfers
// carries them out; they are kept here, apart from the locks and libcurl calls, so that they
// can be read (and changed) in one place.
//
// A batch is what the main thread starts between two waits of its run loop: a lone request,
// most often; a few at once when a screen loads; 16 in the request benchmark.
//
// How many go out at once: the first two of a batch, each as it is started, so that the
// service works on them while the main thread builds the next ones.
//
// How many are held: the next ones, up to eight, until the run-loop item that started them has
// run; they then go out together, before the items queued behind that item. Replies libcurl
// takes while the main thread sends reach the main queue only once the loop is idle, so that a
// run of the queue never goes on into the replies to requests it sent.
//
// When the network thread takes over: when one more comes while eight are held, the eight go
// to the network thread in one hand-over, to be sent while the main thread builds the rest, so
// that both threads' TLS work runs side by side; and when the main thread has left its requests
// alone for kStall (held up by a blocking prompt, say): those still waiting to be sent go to the
// network thread whole, and the network thread moves on those under way, so that none stalls.
// Their completions still wait for the main queue.

#include <chrono>
#include <cstddef>

namespace platform::net {

class MainThreadBatch {
public:
    static constexpr std::size_t kSentAtOnce = 2;
    static constexpr std::size_t kHandedOverTogether = 8;
    static constexpr std::chrono::milliseconds kStall{50};

    // On the main thread, for each request it starts: whether it goes out now; otherwise it is
    // held until the item that started it has run.
    bool sendsAtOnce() { return startedInBatch_++ < kSentAtOnce; }
    // Whether the requests held go to the network thread before one more is held.
    static bool handsOverHeld(std::size_t held) { return held == kHandedOverTogether; }
    // The main loop is about to wait: the next request starts a new batch.
    void loopWaits() { startedInBatch_ = 0; }

    // Whether requests that waited (or transfers left alone) since `since` are the network
    // thread's to move on.
    static bool stalled(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now) {
        return now - since >= kStall;
    }

private:
    std::size_t startedInBatch_ = 0;  // requests the main thread started since its loop last waited
};

}  // namespace platform::net
