#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace services::common {

// The worker threads that do the server's work. A job is the work on one connection that can be
// done without waiting for its client: a step of its TLS handshake, or reading what came, serving
// a request and writing its reply. Workers are started on demand, up to `maxWorkers`; a worker
// idle for `idleLifetime` ends.
//
// The rules, with their reasons:
//
// - A job notes the socket of its connection (noteSocket()), so that closeConnections() can end
//   every connection on a worker at once when the server stops, and so that the pool can wake a
//   worker that waits on it.
//
// - A job may wait on its connection for the client's next request, or for the next flight of a
//   new connection's handshake (holding): the worker blocks in its read, so that a client that
//   sends one request after another costs one read and one write per request, as a thread of its
//   own would, and nothing else. tryEnqueue() gives a job a worker only if one is free at once,
//   so that new connections take workers that nothing else wants. A holding worker counts
//   against `maxWorkers` like any busy one. So it never keeps a job from a worker for longer than
//   a wake-up: whenever a job finds no idle worker and no room for another, the pool wakes one
//   holding worker for each such job. The wake-up makes the socket non-blocking first, then
//   interrupts the worker's thread with SIGURG (whose handler does nothing, and does not restart
//   the read): a read already blocked returns at the signal, one not yet begun at once, so no
//   wake-up is lost. The woken job makes its socket blocking again and hands its connection
//   back. SIGURG is otherwise unused here (no socket has an owner for urgent data). A worker
//   does not begin to hold while such a job waits already.
//
// - A woken job holds no more: from the wake-up to the end of the job, beginHolding() is false.
//   The pool counts a woken worker as coming for the job it was woken for until the woken job
//   ends, and wakes no other worker for that job meanwhile; so the woken job must end soon. It
//   does: it can only finish what needs no waiting (the rest of a handshake whose flight came
//   with the wake-up, a request that is there already), and its next wait hands the connection
//   back. The job does not always see the wake-up: it can come after the read it was meant to end
//   has returned, or between beginHolding()'s mark and its look at the waiting jobs. Were the job
//   to hold again then, its worker would be counted as coming for as long as its connection lived
//   (a kept-alive client's: indefinitely), a later wake-up would count it twice, and for each such
//   worker one waiting job would get no wake-up of its own and wait for later jobs to bring one
//   (a new client's handshake waited for the next burst of its neighbours' requests, seconds
//   later). So a worker is woken at most once per job.
//
// - A job whose request is about to wait for a long time (a push poll) parks its worker
//   (Parking): a parked worker does not count against `maxWorkers`, so work that arrives
//   meanwhile gets a worker of its own as if the parked one were not there. Whoever parks bounds
//   how many may be parked at once. Once the wait ends the worker counts again; a pool that is
//   then over its cap lets workers end as their jobs end until it is back under it.
//
// The calls for the running job (noteSocket, the holding calls, Parking) find its worker through a
// thread-local pointer, so the code far below the job (a route that parks) needs no handle
// passed down to it; elsewhere they do nothing.
class ConnectionPool {
    struct Worker;

public:
    // One job: any callable, taken by move (it may own its connection).
    class Job {
    public:
        template <class F>
            requires(!std::same_as<std::remove_cvref_t<F>, Job> && std::invocable<std::remove_cvref_t<F>&>)
        Job(F&& f) : run_(std::make_unique<Callable<std::remove_cvref_t<F>>>(std::forward<F>(f))) {}
        void operator()() { run_->run(); }

    private:
        struct Runnable {
            virtual ~Runnable() = default;
            virtual void run() = 0;
        };
        template <class F>
        struct Callable final : Runnable {
            template <class G>
            explicit Callable(G&& g) : f(std::forward<G>(g)) {}
            void run() override { f(); }
            F f;
        };
        std::unique_ptr<Runnable> run_;
    };

    // The running job's wait for its client's next request, as described above: beginHolding()
    // before the read that may block on the noted socket, endHolding() right after it.
    // beginHolding() is false (the job should not wait) when a job waits for a worker already,
    // when the pool has woken this job already, or when not on a worker. endHolding() is true
    // when the pool woke the worker for a job that waits: the socket blocks again, and the job
    // hands its connection back rather than go on.
    static bool beginHolding();
    static bool endHolding();

    // Parks the calling worker for the guard's lifetime; elsewhere (not on a worker of a pool) it
    // does nothing.
    class Parking {
    public:
        Parking();
        ~Parking();
        Parking(const Parking&) = delete;
        Parking& operator=(const Parking&) = delete;
        // Whether the client has closed its side of the parked connection (or it failed), so
        // that nobody waits for the answer any more.
        bool peerClosed() const;

    private:
        Worker* worker_;
    };

    explicit ConnectionPool(std::size_t maxWorkers,
                            std::chrono::milliseconds idleLifetime = std::chrono::seconds(30));
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // One job, run on a worker.
    void enqueue(Job job);
    // The job that `make` builds, only if a worker takes it at once (an idle one, or room for
    // another): true when taken; false, without calling `make`, when it would have to wait.
    bool tryEnqueue(const std::function<Job()>& make);
    // Serves what is queued, then waits until every worker has ended.
    void drain();
    // Shuts down the socket of every connection being served, and of every one noted from now on
    // until reopen().
    void closeConnections();
    // Ready for the next run of the server: takes jobs again, closes nothing.
    void reopen();

    // On a worker: the socket of the connection its job serves (open until the job ends).
    // Elsewhere: nothing.
    static void noteSocket(int fd);

    // Jobs running or waiting for a worker.
    std::size_t open() const;
    std::size_t workers() const;
    // Workers parked now.
    std::size_t parked() const;

private:
    // Where a worker stands with its wait for a client.
    enum Hold : int {
        Serving,  // not waiting on its client
        Holding,  // waiting on its client; the pool may wake it
        Waking,   // being woken by the pool
        Woken,    // woken: the signal is sent
        GaveWay,  // woken during this job, which holds no more
    };
    struct Worker {
        ConnectionPool* pool = nullptr;
        std::thread thread;
        int socket = -1;  // a duplicate of the served connection's socket, -1 when none
        bool busy = false;
        bool woken = false;  // the job was woken for another; under the mutex
        // Written by the worker before and after each wait: on a line of its own.
        alignas(64) std::atomic<int> hold{Serving};
    };
    using WorkerList = std::list<Worker>;

    // Queues the job and gives it a worker, or wakes a holding one; releases the caller's lock.
    void admit(Job job, std::unique_lock<std::mutex>& lock);
    void spawn();
    // Callers hold the mutex: workers that count against the cap, and whether a queued job
    // finds none idle while the cap leaves room for another.
    std::size_t counted() const { return workers_.size() - parked_; }
    bool needsWorker() const { return idle_ + starting_ < jobs_.size() && counted() < maxWorkers_; }
    // Wakes holding workers for the jobs that find no worker and no room for one; callers hold
    // the mutex.
    void wakeForWaitingJobs();
    void run(WorkerList::iterator self);
    std::vector<std::thread> takeFinished();

    static thread_local Worker* current_;  // the calling thread's worker, if any

    const std::size_t maxWorkers_;
    const std::chrono::milliseconds idleLifetime_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<Job> jobs_;
    WorkerList workers_;
    std::vector<std::thread> finished_;  // ended workers, joined by the next enqueue or drain
    std::size_t idle_ = 0;
    std::size_t busy_ = 0;
    std::size_t parked_ = 0;
    std::size_t starting_ = 0;  // workers started that have not looked for a job yet
    std::size_t waking_ = 0;    // woken workers whose jobs have not ended yet
    bool draining_ = false;
    bool closing_ = false;
    // A job waits that no idle worker, woken worker or room for another will take: read by
    // workers about to hold, without the mutex (on a line of its own).
    alignas(64) std::atomic<bool> crowded_{false};
};

}  // namespace services::common
