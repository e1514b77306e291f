#include "services/common/LineWriter.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "services/common/AdaptiveMutex.h"
#include "services/common/MessageFile.h"

namespace services::common {

// One adding thread's lines that the writer has not taken yet. The thread and the writer share it;
// the writer looks in a few dozen times a second, so its lock is hardly ever contended.
struct LineWriter::Buffer {
    // Lines in the order one thread added them.
    struct Lines {
        std::string text;                                         // each with its line break
        std::vector<std::pair<std::uint64_t, std::size_t>> ends;  // each line's number and end in text
    };
    AdaptiveMutex mutex;
    Lines lines;
    bool writerGone = false;  // the writer ended: the thread's list may let the buffer go
    bool threadGone = false;  // the thread ended: once its lines are taken, the writer lets it go
};

// The calling thread's buffers, one for each writer it added to. When the thread ends, each
// buffer is marked under its lock, so that the writer knows, under that lock too, that no line
// comes after those it takes.
struct LineWriter::ThreadBuffers {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Buffer>>> list;
    ~ThreadBuffers() {
        for (auto& [id, b] : list) {
            std::lock_guard lock(b->mutex);
            b->threadGone = true;
        }
    }
};

namespace {

std::atomic<std::uint64_t> writerIds{0};

}  // namespace

LineWriter::LineWriter(int fd, Failed failed)
    : fd_(fd), failed_(std::move(failed)), id_(++writerIds), thread_([this] { run(); }) {}

LineWriter::~LineWriter() {
    stopping_ = true;
    wake_.release();
    thread_.join();
    std::lock_guard lock(buffersMutex_);
    for (auto& b : buffers_) {
        std::lock_guard bufferLock(b->mutex);
        b->writerGone = true;
    }
}

LineWriter::Buffer& LineWriter::buffer() {
    // Most threads add to one writer only: the list is short.
    thread_local ThreadBuffers buffers;
    auto& mine = buffers.list;
    for (auto& [id, b] : mine)
        if (id == id_) return *b;
    std::erase_if(mine, [](auto& entry) {
        std::lock_guard lock(entry.second->mutex);
        return entry.second->writerGone;
    });
    auto b = std::make_shared<Buffer>();
    {
        std::lock_guard lock(buffersMutex_);
        buffers_.push_back(b);
    }
    mine.emplace_back(id_, b);
    return *b;
}

void LineWriter::add(std::string_view line) {
    Buffer& b = buffer();
    {
        std::lock_guard lock(b.mutex);
        // Numbered under the buffer's lock: a round that read the counter past this number finds
        // the line in the buffer when it takes the lock.
        const std::uint64_t number = next_.fetch_add(1);
        b.lines.text.append(line);
        b.lines.text.push_back('\n');
        b.lines.ends.emplace_back(number, b.lines.text.size());
    }
    // A writer that is writing or lingering takes this line with the next round. (The writer
    // says it sleeps before it reads the counter, and this line took its number before this
    // look: either the writer saw the number or this sees it asleep.)
    if (asleep_.load() && asleep_.exchange(false)) wake_.release();
}

void LineWriter::flush() {
    const std::uint64_t target = next_.load();
    // Ends the writer's sleep, or its linger, at once.
    wake_.release();
    std::unique_lock lock(doneMutex_);
    written_.wait(lock, [&] { return done_ >= target; });
}

void LineWriter::run() {
    for (;;) {
        const bool stopping = stopping_.load();
        asleep_.store(true);
        const std::uint64_t limit = next_.load();
        if (limit == writtenUpTo_) {
            if (stopping) return;
            wake_.acquire();
            continue;
        }
        asleep_.store(false);
        writeRound(limit);
        // Lines that come meanwhile go out together, without waking the writer one by one; a
        // flush (or the end) cuts the wait short.
        if (!stopping) (void)wake_.try_acquire_for(kLinger);
    }
}

void LineWriter::writeRound(std::uint64_t limit) {
    std::vector<Buffer::Lines> taken;
    {
        std::lock_guard lock(buffersMutex_);
        // The buffers of threads that ended are let go once their last lines are taken: both are
        // seen under the buffer's lock, after which its thread adds nothing.
        std::erase_if(buffers_, [&](const std::shared_ptr<Buffer>& b) {
            std::lock_guard bufferLock(b->mutex);
            if (!b->lines.ends.empty()) taken.push_back(std::exchange(b->lines, {}));
            return b->threadGone;
        });
    }
    // Every line numbered below the limit is here: each buffer's lines in their order, merged.
    std::vector<std::pair<std::uint64_t, std::string_view>> lines;
    for (const auto& [number, text] : carried_) lines.emplace_back(number, text);
    for (const Buffer::Lines& t : taken) {
        std::size_t start = 0;
        for (const auto& [number, end] : t.ends) {
            lines.emplace_back(number, std::string_view(t.text).substr(start, end - start));
            start = end;
        }
    }
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string batch;
    std::vector<std::pair<std::uint64_t, std::string>> later;
    for (const auto& [number, text] : lines) {
        if (number < limit) batch.append(text);
        else later.emplace_back(number, std::string(text));
    }
    carried_ = std::move(later);
    const int error = batch.empty() || writeAll(fd_, batch) ? 0 : errno;
    if (error != failure_) {
        failure_ = error;
        if (error != 0 && failed_) failed_(error);
    }
    writtenUpTo_ = limit;
    {
        std::lock_guard lock(doneMutex_);
        done_ = limit;
    }
    written_.notify_all();
}

}  // namespace services::common
