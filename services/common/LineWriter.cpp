#include "services/common/LineWriter.h"

#include "services/common/MessageFile.h"

namespace services::common {

LineWriter::LineWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}

LineWriter::~LineWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LineWriter::add(std::string_view line) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
        pending_.append(line);
        pending_.push_back('\n');
        ++added_;
        wake = asleep_;
    }
    // A writer that is writing or lingering takes this line with the next batch.
    if (wake) wake_.notify_one();
}

void LineWriter::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = added_;
    ++flushes_;
    wake_.notify_one();
    written_.wait(lock, [&] { return done_ >= target; });
    --flushes_;
}

void LineWriter::run() {
    std::string batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        asleep_ = true;
        wake_.wait(lock, [&] { return !pending_.empty() || stopping_; });
        asleep_ = false;
        while (!pending_.empty()) {
            batch.swap(pending_);
            const std::uint64_t upTo = added_;
            lock.unlock();
            writeAll(fd_, batch);
            batch.clear();
            lock.lock();
            done_ = upTo;
            written_.notify_all();
            // Lines that come meanwhile go out together, without waking the writer one by one.
            wake_.wait_for(lock, kLinger, [&] { return stopping_ || (flushes_ > 0 && !pending_.empty()); });
        }
        if (stopping_) return;
    }
}

}  // namespace services::common
