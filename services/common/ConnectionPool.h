#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace services::common {

// The worker threads that do the server's work: a job is one step on one connection (a step of
// its TLS handshake, reading what came, serving a request and writing its reply), never a wait
// for the client. Workers are started on demand, up to `maxWorkers`; a worker idle for
// `idleLifetime` ends.
//
// A worker that serves a request reports the connection's socket through noteSocket(), so that
// closeConnections() can end every connection being served at once when the server stops.
//
// A job may go on holding its connection while nothing else needs its worker (the server keeps
// a kept-alive connection on the worker that served it, waiting for the client's next request).
// It then also waits on crowdedFd(), which is readable exactly while a job waits with no idle
// worker and none can be started (the cap is reached): the holder hands its connection back and
// ends, so a held connection never keeps a job from a worker for longer than that wake-up.
//
// A worker whose request is about to wait for a long time (a push poll) parks for that wait
// (Parking): a parked worker does not count against `maxWorkers`, so work that arrives
// meanwhile gets a worker of its own as if the parked one were not there. Whoever parks bounds
// how many may be parked at once. Once the wait ends the worker counts again; a pool that is
// then over its cap lets workers end as their jobs end until it is back under it.
class ConnectionPool {
    struct Worker;

public:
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
        ConnectionPool* pool_;
        Worker* worker_;
    };

    explicit ConnectionPool(std::size_t maxWorkers,
                            std::chrono::milliseconds idleLifetime = std::chrono::seconds(30));
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // One job, run on a worker.
    void enqueue(std::function<void()> job);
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

    // Readable while a queued job finds no idle worker and the cap leaves no room for another.
    int crowdedFd() const { return crowdedFd_; }

    // Jobs running or waiting for a worker.
    std::size_t open() const;
    std::size_t workers() const;
    // Workers parked now.
    std::size_t parked() const;

private:
    struct Worker {
        std::thread thread;
        int socket = -1;  // a duplicate of the served connection's socket, -1 when none
        bool busy = false;
    };
    using WorkerList = std::list<Worker>;

    void spawn();
    // Callers hold the mutex: workers that count against the cap, and whether a queued
    // connection finds none idle while the cap leaves room for another.
    std::size_t counted() const { return workers_.size() - parked_; }
    bool needsWorker() const { return idle_ < jobs_.size() && counted() < maxWorkers_; }
    // Sets or clears crowdedFd() to match the queue; callers hold the mutex.
    void updateCrowded();
    void run(WorkerList::iterator self);
    std::vector<std::thread> takeFinished();

    static thread_local ConnectionPool* currentPool_;
    static thread_local Worker* currentWorker_;

    const std::size_t maxWorkers_;
    const std::chrono::milliseconds idleLifetime_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    WorkerList workers_;
    std::vector<std::thread> finished_;  // ended workers, joined by the next enqueue or drain
    std::size_t idle_ = 0;
    std::size_t busy_ = 0;
    std::size_t parked_ = 0;
    bool draining_ = false;
    bool closing_ = false;
    int crowdedFd_ = -1;  // an eventfd, holding a count of one while crowded
    bool crowded_ = false;
};

}  // namespace services::common
