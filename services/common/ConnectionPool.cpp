#include "services/common/ConnectionPool.h"

#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace services::common {

thread_local ConnectionPool* ConnectionPool::currentPool_ = nullptr;
thread_local ConnectionPool::Worker* ConnectionPool::currentWorker_ = nullptr;

ConnectionPool::ConnectionPool(std::size_t maxWorkers, std::chrono::milliseconds idleLifetime)
    : maxWorkers_(maxWorkers == 0 ? 1 : maxWorkers), idleLifetime_(idleLifetime),
      crowdedFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ConnectionPool::~ConnectionPool() {
    drain();
    if (crowdedFd_ >= 0) ::close(crowdedFd_);
}

void ConnectionPool::updateCrowded() {
    const bool crowded = idle_ < jobs_.size() && counted() >= maxWorkers_;
    if (crowded == crowded_ || crowdedFd_ < 0) return;
    crowded_ = crowded;
    std::uint64_t count = 1;
    // Both never block: the count is one while crowded, and read back to zero after.
    [[maybe_unused]] auto n = crowded ? ::write(crowdedFd_, &count, sizeof count) : ::read(crowdedFd_, &count, sizeof count);
}

std::vector<std::thread> ConnectionPool::takeFinished() {
    std::vector<std::thread> out;
    out.swap(finished_);
    return out;
}

void ConnectionPool::enqueue(std::function<void()> job) {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Every queued job gets a worker of its own while the cap allows.
        if (needsWorker()) spawn();
        updateCrowded();
        finished = takeFinished();
    }
    wake_.notify_one();
    for (auto& t : finished) t.join();
}

void ConnectionPool::spawn() {
    workers_.emplace_back();
    auto self = std::prev(workers_.end());
    // The new thread waits for the lock, which the caller holds, before it touches its entry.
    self->thread = std::thread([this, self] { run(self); });
}

void ConnectionPool::run(WorkerList::iterator self) {
    currentPool_ = this;
    currentWorker_ = &*self;
    std::unique_lock lock(mutex_);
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
        std::function<void()> serve = std::move(jobs_.front());
        jobs_.pop_front();
        updateCrowded();
        self->busy = true;
        ++busy_;
        lock.unlock();
        serve();
        lock.lock();
        // The duplicate of the socket the job noted, if any.
        if (self->socket >= 0) ::close(self->socket);
        self->socket = -1;
        self->busy = false;
        --busy_;
    }
    currentWorker_ = nullptr;
    currentPool_ = nullptr;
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
    ConnectionPool* pool = currentPool_;
    Worker* worker = currentWorker_;
    // Only this thread sets its worker's socket, so it may look without the lock: a connection's
    // later requests cost no lock.
    if (!pool || !worker || fd < 0 || worker->socket >= 0) return;
    std::lock_guard lock(pool->mutex_);
    // A duplicate, so that the number can never name another socket: it keeps this one until
    // the worker is done with the connection.
    worker->socket = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (pool->closing_ && worker->socket >= 0) ::shutdown(worker->socket, SHUT_RDWR);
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

ConnectionPool::Parking::Parking() : pool_(currentWorker_ ? currentPool_ : nullptr), worker_(currentWorker_) {
    if (!pool_) return;
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(pool_->mutex_);
        ++pool_->parked_;
        // A connection that waits for a worker gets one now.
        if (pool_->needsWorker()) pool_->spawn();
        pool_->updateCrowded();
        finished = pool_->takeFinished();
    }
    for (auto& t : finished) t.join();
}

ConnectionPool::Parking::~Parking() {
    if (!pool_) return;
    std::lock_guard lock(pool_->mutex_);
    --pool_->parked_;
    pool_->updateCrowded();
}

bool ConnectionPool::Parking::peerClosed() const {
    // The worker's socket changes on its own thread only, which is this one.
    if (!pool_ || worker_->socket < 0) return false;
    pollfd p{worker_->socket, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace services::common
