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
// service works on them while the main thread builds the next ones. More than that would cost
// one pass of libcurl over every transfer under way for each request started.
//
// How many are held: every later one, however many, until the run-loop item that started them
// has run; they then go out together, in one pass, before the items queued behind that item.
// Replies libcurl takes while the main thread sends reach the main queue only once the loop is
// idle, so that a run of the queue never goes on into the replies to requests it sent.
//
// Who drives them: the main thread's run loop, while it waits for work (RunLoopWaitSource: it
// waits in curl_multi_poll instead of on its condition variable), on the connections the main
// thread keeps. A request passes no thread on its way out or back, and a request sent from
// another thread for the main queue goes out on a connection whose server side is awake from
// the calls before it. No request goes to the network thread for being one too many: a share
// for the network thread helps only while it has a core of its own. Pinned to two cores, the
// network thread's share of a batch of 16 competed with the main thread and the service for
// them, and the SDK's calls fell below 0.8 of a kept-alive libcurl client; without the share
// they held it with two cores and with all cores alike (bench_request).
//
// When the network thread takes over: when the main thread has left its requests alone for
// kStall (held up by a blocking prompt, say): those still waiting to be sent go to the network
// thread whole, and the network thread moves on those under way, so that none stalls. Their
// completions still wait for the main queue.

#include <chrono>
#include <cstddef>

namespace platform::net {

class MainThreadBatch {
public:
    static constexpr std::size_t kSentAtOnce = 2;
    static constexpr std::chrono::milliseconds kStall{50};

    // On the main thread, for each request it starts: whether it goes out now; otherwise it is
    // held until the item that started it has run.
    bool sendsAtOnce() { return startedInBatch_++ < kSentAtOnce; }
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
