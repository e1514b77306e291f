#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace services::common {

// Lines written to a descriptor by a thread of its own, so that a caller (a request being served)
// never waits for the file or for another caller's write. Each adding thread puts its lines in a
// buffer of its own, numbered from one counter, so that callers on many threads never meet on a
// lock; the writer takes the buffers' lines together and writes them in the order of their
// numbers: a line added after another returned, on any thread, is written after it. A line that
// finds the writer asleep wakes it; lines that come while it writes, or within kLinger after, go
// out together in its next single write, so that a busy caller never pays for a wake-up and a
// busy service wakes its writer a few dozen times a second, not thousands (each wake-up takes a
// processor from the requests). None is lost: flush() waits for what was added before it (without
// waiting out a linger), and the destructor writes what is left. Thread-safe.
class LineWriter {
public:
    // Told, on the writer's thread, the cause (an errno value) of a write that failed (a full
    // disk, a file at the process's size limit): once, and again only after a write succeeded in
    // between or for another cause. Its lines are lost.
    using Failed = std::function<void(int error)>;

    explicit LineWriter(int fd, Failed failed = {});
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Adds `line` and a line break.
    void add(std::string_view line);
    // Returns once every line added before the call is written (or could not be).
    void flush();

    static constexpr std::chrono::milliseconds kLinger{20};

private:
    struct Buffer;
    struct ThreadBuffers;
    // The calling thread's buffer for this writer, made on its first line.
    Buffer& buffer();
    void run();
    // Takes the lines of every buffer and writes, in order, those numbered below `limit`; keeps
    // the others for the next round (their numbers were taken after the limit was read).
    void writeRound(std::uint64_t limit);

    const int fd_;
    const Failed failed_;
    int failure_ = 0;  // the writer thread's: the cause told last, 0 after a write succeeded
    const std::uint64_t id_;              // tells this writer's buffers apart in a thread's list
    std::atomic<std::uint64_t> next_{0};  // the number of the next line added
    std::atomic<bool> asleep_{false};     // the writer waits for a line without a time limit
    std::atomic<bool> stopping_{false};
    // Released to wake the writer: by the line that finds it asleep, by flush() and by the end.
    std::counting_semaphore<> wake_{0};
    std::mutex buffersMutex_;
    std::vector<std::shared_ptr<Buffer>> buffers_;  // every adding thread's, under buffersMutex_
    // The writer thread's own: lines taken with a number at or past the last round's limit.
    std::vector<std::pair<std::uint64_t, std::string>> carried_;
    std::uint64_t writtenUpTo_ = 0;  // the writer thread's: every line numbered below is written
    std::mutex doneMutex_;
    std::condition_variable written_;
    std::uint64_t done_ = 0;  // writtenUpTo_ as flush() sees it, under doneMutex_
    std::thread thread_;
};

}  // namespace services::common
