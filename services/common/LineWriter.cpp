#include "services/common/LineWriter.h"

#include "services/common/MessageFile.h"

namespace services::common {

LineWriter::LineWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}

LineWriter::~LineWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.release();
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
        asleep_ = false;
    }
    // A writer that is writing or lingering takes this line with the next batch.
    if (wake) wake_.release();
}

void LineWriter::flush() {
    std::uint64_t target;
    {
        std::lock_guard lock(mutex_);
        target = added_;
    }
    // Ends the writer's sleep, or its linger, at once.
    wake_.release();
    std::unique_lock lock(doneMutex_);
    written_.wait(lock, [&] { return done_ >= target; });
}

void LineWriter::run() {
    std::string batch;
    for (;;) {
        std::uint64_t upTo = 0;
        bool stopping;
        {
            std::lock_guard lock(mutex_);
            stopping = stopping_;
            if (pending_.empty()) {
                if (stopping) return;
                asleep_ = true;
            } else {
                batch.swap(pending_);
                upTo = added_;
            }
        }
        if (batch.empty()) {
            wake_.acquire();
            continue;
        }
        writeAll(fd_, batch);
        batch.clear();
        {
            std::lock_guard lock(doneMutex_);
            done_ = upTo;
        }
        written_.notify_all();
        // Lines that come meanwhile go out together, without waking the writer one by one; a
        // flush (or the end) cuts the wait short.
        if (!stopping) wake_.try_acquire_for(kLinger);
    }
}

}  // namespace services::common
