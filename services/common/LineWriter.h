#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>

#include "services/common/AdaptiveMutex.h"

namespace services::common {

// Lines written to a descriptor by a thread of its own, so that a caller (a request being served)
// never waits for the file or for another caller's write. Lines go out in the order they were
// added: a line that finds the writer asleep wakes it and goes out at once; lines that come while
// it writes, or within kLinger after, go out together in its next single write, so that a busy
// caller never pays for a wake-up and a busy service wakes its writer a few dozen times a second,
// not thousands (each wake-up takes a processor from the requests). None is lost: flush() waits
// for what was added before it (without waiting out a linger), and the destructor writes what is
// left. Thread-safe.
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

    static constexpr std::chrono::milliseconds kLinger{20};

private:
    void run();

    const int fd_;
    AdaptiveMutex mutex_;  // guards the pending lines, the counts and the flags
    std::string pending_;
    std::uint64_t added_ = 0;  // lines added so far
    bool asleep_ = false;      // the writer waits for a line without a time limit
    bool stopping_ = false;
    // Released to wake the writer: by the line that finds it asleep, by flush() and by the end.
    std::counting_semaphore<> wake_{0};
    std::mutex doneMutex_;
    std::condition_variable written_;
    std::uint64_t done_ = 0;  // lines written, guarded by doneMutex_
    std::thread thread_;
};

}  // namespace services::common
