/*
 * Runs queued work on two kinds of executor: the main run loop, and pools of detached worker
 * threads that take work in FIFO order. Each global queue owns a pool sized to the hardware. A
 * serial queue keeps its own list and, while that list has items, one drain task on a shared
 * 64-thread pool runs them one by one. BackgroundActivity counts every background item from
 * submission until it has run and its captures are destroyed, and waitForBackgroundWork() waits on
 * that count. The singletons are made with new and never deleted, so detached threads still
 * running at exit never touch a destroyed object.
 */
#include "platform/foundation/DispatchQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <openssl/crypto.h>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace platform::foundation {

namespace {

// Work on the global queues can still be running when the process exits (a key pair being
// generated when the program is stopped). OpenSSL would free its locks and random generators
// in an exit handler underneath that work, so it is told to leave them for the process's end.
[[maybe_unused]] const bool openSslOutlivesExitHandlers = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Counts queued and running work of every background queue, for waitForBackgroundWork().
struct BackgroundActivity {
    std::mutex mutex;
    std::condition_variable idle;
    // Items submitted and not yet finished. Each begin() must be paired with an end(), or
    // waitForBackgroundWork() never sees zero.
    std::size_t busy = 0;

    void begin() {
        std::lock_guard lock(mutex);
        ++busy;
    }
    void end() {
        {
            std::lock_guard lock(mutex);
            --busy;
        }
        idle.notify_all();
    }
    static BackgroundActivity& shared() {
        static auto* a = new BackgroundActivity();
        return *a;
    }
};

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main-thread") {}
    // Main-queue work goes to the run loop and is not counted, so waitForBackgroundWork() does not
    // wait for it.
    void async(std::function<void()> work) override { RunLoop::main().post(std::move(work)); }
    bool isMainQueue() const override { return true; }
};

// A pool of worker threads taking work in FIFO order. The threads live for the whole process.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads) : threadCount_(threads) {}

    void submit(std::function<void()> work) {
        BackgroundActivity::shared().begin();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            // Starts a thread only while fewer workers are idle than items are queued, up to
            // threadCount_. For example, with 2 idle workers and 3 items now queued, 2 <= 2 starts
            // a third. queue_.size() is at least 1 here, so the subtraction cannot wrap.
            if (started_ < threadCount_ && idleWorkers_ <= queue_.size() - 1) {
                ++started_;
                std::thread([this] { loop(); }).detach();
            }
        }
        cv_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                ++idleWorkers_;
                cv_.wait(lock, [&] { return !queue_.empty(); });
                --idleWorkers_;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
            // Destroys the callable and its captures before end(), so a finished wait also means
            // those captures are gone; for a serial drain task, that includes its hold on the
            // queue.
            work = nullptr;
            BackgroundActivity::shared().end();
        }
    }

    std::size_t threadCount_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t started_ = 0;
    std::size_t idleWorkers_ = 0;
};

class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue(std::string label, std::size_t threads) : DispatchQueue(std::move(label)), pool_(threads) {}
    void async(std::function<void()> work) override { pool_.submit(std::move(work)); }

private:
    WorkerPool pool_;
};

class SerialQueue final : public DispatchQueue, public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(std::string label) : DispatchQueue(std::move(label)) {}
    void async(std::function<void()> work) override {
        // Counted per item, and drainQueue() ends each one. The pool counts the drain task itself,
        // so busy stays above zero until the list is empty.
        BackgroundActivity::shared().begin();
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            // running_ is true while a drain task is submitted or running. Only one exists per
            // queue, which keeps the items in order.
            if (!running_) {
                running_ = true;
                start = true;
            }
        }
        // One item at a time: the drain task runs on the shared serial pool and keeps the
        // queue alive until its work is done.
        if (start) {
            // Requires that a shared_ptr owns the queue, as serial() ensures.
            auto self = shared_from_this();
            pool().submit([self] { self->drainQueue(); });
        }
    }
    std::function<void(std::function<void()>)> deferredTarget() override {
        auto self = shared_from_this();
        return [self](std::function<void()> work) { self->async(std::move(work)); };
    }

private:
    static WorkerPool& pool() {
        static auto* p = new WorkerPool(64);
        return *p;
    }
    void drainQueue() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    // Cleared under the same lock as the empty check. An async() racing here
                    // either sees running_ false and starts a new drain, or its item is taken by
                    // this loop.
                    running_ = false;
                    return;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
            work = nullptr;
            BackgroundActivity::shared().end();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
};

std::size_t globalThreads() {
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() can return 0; every pool gets at least 4 threads (0 or 2 give 4, 16
    // gives 16).
    return n < 4 ? 4 : n;
}

}  // namespace

DispatchQueue& DispatchQueue::main() {
    static auto* q = new MainQueue();
    return *q;
}

DispatchQueue& DispatchQueue::global(Priority priority) {
    static auto* high = new GlobalQueue("global.high", globalThreads());
    static auto* normal = new GlobalQueue("global.default", globalThreads());
    static auto* low = new GlobalQueue("global.low", globalThreads());
    static auto* background = new GlobalQueue("global.background", globalThreads());
    switch (priority) {
        case Priority::High: return *high;
        case Priority::Default: return *normal;
        case Priority::Low: return *low;
        case Priority::Background: return *background;
    }
    return *normal;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

std::function<void(std::function<void()>)> DispatchQueue::deferredTarget() {
    // Captures this, so the queue must outlive the timer. Main-queue work runs inline because the
    // timer fires on the main run loop.
    return [this](std::function<void()> work) {
        if (isMainQueue()) {
            work();
        } else {
            async(std::move(work));
        }
    };
}

void DispatchQueue::asyncAfter(TimeInterval delay, std::function<void()> work) {
    Timer::scheduledTimer(delay, false, [target = deferredTarget(), work = std::move(work)](Timer&) mutable {
        target(std::move(work));
    });
}

bool DispatchQueue::waitForBackgroundWork(double realTimeout) {
    auto& activity = BackgroundActivity::shared();
    std::unique_lock lock(activity.mutex);
    // At the timeout the predicate is checked once more, so a count that reaches zero right at the
    // deadline still returns true.
    return activity.idle.wait_for(lock, std::chrono::duration<double>(realTimeout), [&] { return activity.busy == 0; });
}

}  // namespace platform::foundation
