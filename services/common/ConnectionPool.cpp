#include "services/common/ConnectionPool.h"

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace services::common {

thread_local ConnectionPool::Worker* ConnectionPool::current_ = nullptr;

namespace {

// The wake-up of a holding worker: its only effect is to end the read it is blocked in.
void onWake(int) {}

void installWakeHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = onWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // not SA_RESTART: the interrupted read returns
        ::sigaction(SIGURG, &action, nullptr);
    });
}

}  // namespace

ConnectionPool::ConnectionPool(std::size_t maxWorkers, std::chrono::milliseconds idleLifetime)
    : maxWorkers_(maxWorkers == 0 ? 1 : maxWorkers), idleLifetime_(idleLifetime) {
    installWakeHandler();
}

ConnectionPool::~ConnectionPool() { drain(); }

void ConnectionPool::wakeForWaitingJobs() {
    const std::size_t taken = idle_ + starting_ + waking_;
    std::size_t wanted = jobs_.size() > taken && counted() >= maxWorkers_ ? jobs_.size() - taken : 0;
    // Stored only when it changes: every holding worker reads it before each wait.
    if (wanted == 0) {
        if (crowded_.load(std::memory_order_relaxed)) crowded_.store(false);
        return;
    }
    // Said before looking: a worker that begins to hold after the look sees it and does not.
    if (!crowded_.load(std::memory_order_relaxed)) crowded_.store(true);
    for (Worker& w : workers_) {
        if (wanted == 0) break;
        int holding = Holding;
        if (w.socket < 0 || !w.hold.compare_exchange_strong(holding, Waking)) continue;
        // In this order: a read that has not begun yet finds the socket non-blocking, and one
        // blocked already is interrupted.
        ::fcntl(w.socket, F_SETFL, O_NONBLOCK);
        ::pthread_kill(w.thread.native_handle(), SIGURG);
        w.woken = true;
        ++waking_;
        --wanted;
        w.hold.store(Woken);
        w.hold.notify_one();
    }
    if (wanted == 0) crowded_.store(false);
}

std::vector<std::thread> ConnectionPool::takeFinished() {
    std::vector<std::thread> out;
    out.swap(finished_);
    return out;
}

void ConnectionPool::enqueue(Job job) {
    std::unique_lock lock(mutex_);
    admit(std::move(job), lock);
}

bool ConnectionPool::tryEnqueue(const std::function<Job()>& make) {
    std::unique_lock lock(mutex_);
    if (draining_ || (idle_ + starting_ <= jobs_.size() && counted() >= maxWorkers_)) return false;
    admit(make(), lock);
    return true;
}

void ConnectionPool::admit(Job job, std::unique_lock<std::mutex>& lock) {
    jobs_.push_back(std::move(job));
    // Every queued job gets a worker of its own while the cap allows; past it, a holding one.
    if (needsWorker()) spawn();
    wakeForWaitingJobs();
    std::vector<std::thread> finished = takeFinished();
    lock.unlock();
    wake_.notify_one();
    for (auto& t : finished) t.join();
}

void ConnectionPool::spawn() {
    workers_.emplace_back();
    auto self = std::prev(workers_.end());
    self->pool = this;
    ++starting_;
    // The new thread waits for the lock, which the caller holds, before it touches its entry.
    self->thread = std::thread([this, self] { run(self); });
}

void ConnectionPool::run(WorkerList::iterator self) {
    current_ = &*self;
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
        // Over the cap (parked workers came back): this one ends rather than take another.
        if (counted() > maxWorkers_) break;
        if (jobs_.empty()) {
            if (draining_) break;
            ++idle_;
            bool woken = wake_.wait_for(lock, idleLifetime_, [&] { return !jobs_.empty() || draining_; });
            --idle_;
            if (!woken) break;
            continue;
        }
        {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            wakeForWaitingJobs();
            self->busy = true;
            ++busy_;
            lock.unlock();
            job();
        }
        lock.lock();
        // The duplicate of the socket the job noted, if any.
        if (self->socket >= 0) ::close(self->socket);
        self->socket = -1;
        if (self->woken) {
            self->woken = false;
            --waking_;
        }
        // The next job may hold again.
        self->hold.store(Serving, std::memory_order_relaxed);
        self->busy = false;
        --busy_;
    }
    current_ = nullptr;
    finished_.push_back(std::move(self->thread));
    workers_.erase(self);
    if (workers_.empty()) ended_.notify_all();
}

void ConnectionPool::drain() {
    std::vector<std::thread> finished;
    {
        std::unique_lock lock(mutex_);
        draining_ = true;
        wake_.notify_all();
        ended_.wait(lock, [&] { return workers_.empty(); });
        finished = takeFinished();
    }
    for (auto& t : finished) t.join();
}

void ConnectionPool::closeConnections() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (auto& w : workers_)
        if (w.socket >= 0) ::shutdown(w.socket, SHUT_RDWR);
}

void ConnectionPool::reopen() {
    std::lock_guard lock(mutex_);
    draining_ = false;
    closing_ = false;
}

void ConnectionPool::noteSocket(int fd) {
    Worker* worker = current_;
    // Only this thread sets its worker's socket, so it may look without the lock: a connection's
    // later requests cost no lock.
    if (!worker || fd < 0 || worker->socket >= 0) return;
    ConnectionPool* pool = worker->pool;
    std::lock_guard lock(pool->mutex_);
    // A duplicate, so that the number can never name another socket: it keeps this one until
    // the worker is done with the connection.
    worker->socket = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (pool->closing_ && worker->socket >= 0) ::shutdown(worker->socket, SHUT_RDWR);
}

bool ConnectionPool::beginHolding() {
    Worker* worker = current_;
    if (!worker || worker->socket < 0) return false;
    // Woken already: this job gives way at its next wait (only this thread leaves GaveWay).
    if (worker->hold.load(std::memory_order_relaxed) == GaveWay) return false;
    // Said before looking (see wakeForWaitingJobs): either the pool sees this worker holding, or
    // this worker sees that a job waits.
    worker->hold.store(Holding);
    if (!worker->pool->crowded_.load()) return true;
    endHolding();
    return false;
}

bool ConnectionPool::endHolding() {
    Worker* worker = current_;
    if (!worker) return false;
    int state = Holding;
    if (worker->hold.compare_exchange_strong(state, Serving)) return false;
    // Not holding (beginHolding() was false): nothing to undo.
    if (state != Waking && state != Woken) return state == GaveWay;
    // The pool is waking this worker: once it has sent its signal, the socket blocks again. The
    // signal is handled by the time that call returns, so it interrupts nothing the job does next.
    while ((state = worker->hold.load()) != Woken) worker->hold.wait(state);
    ::fcntl(worker->socket, F_SETFL, 0);
    worker->hold.store(GaveWay);
    return true;
}

std::size_t ConnectionPool::open() const {
    std::lock_guard lock(mutex_);
    return busy_ + jobs_.size();
}

std::size_t ConnectionPool::workers() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

std::size_t ConnectionPool::parked() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

ConnectionPool::Parking::Parking() : worker_(current_) {
    if (!worker_) return;
    ConnectionPool& pool = *worker_->pool;
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(pool.mutex_);
        ++pool.parked_;
        // A job that waits for a worker gets one now.
        if (pool.needsWorker()) pool.spawn();
        pool.wakeForWaitingJobs();
        finished = pool.takeFinished();
    }
    for (auto& t : finished) t.join();
}

ConnectionPool::Parking::~Parking() {
    if (!worker_) return;
    ConnectionPool& pool = *worker_->pool;
    std::lock_guard lock(pool.mutex_);
    --pool.parked_;
    pool.wakeForWaitingJobs();
}

bool ConnectionPool::Parking::peerClosed() const {
    // The worker's socket changes on its own thread only, which is this one.
    if (!worker_ || worker_->socket < 0) return false;
    pollfd p{worker_->socket, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace services::common
