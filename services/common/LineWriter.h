#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace services::common {

// Lines written to a descriptor by a thread of its own, so that a caller (a request being served)
// never waits for the file or for another caller's write. Lines go out in the order they were
// added: a line that finds the writer asleep wakes it and goes out at once; lines that come while
// it writes, or within kLinger after, go out together in its next single write, so that a busy
// caller never pays for a wake-up. None is lost: flush() waits for what was added before it, and
// the destructor writes what is left. Thread-safe.
class LineWriter {
public:
    explicit LineWriter(int fd);
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Adds `line` and a line break.
    void add(std::string_view line);
    // Returns once every line added before the call is written (or could not be).
    void flush();

    static constexpr std::chrono::microseconds kLinger{500};

private:
    void run();

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_, written_;
    std::string pending_;
    std::uint64_t added_ = 0;    // lines added so far
    std::uint64_t done_ = 0;     // of those, lines written
    int flushes_ = 0;        // flush() calls waiting
    bool asleep_ = false;    // the writer waits for a line without a time limit
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace services::common
