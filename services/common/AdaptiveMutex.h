#pragma once

#include <pthread.h>

namespace services::common {

// A mutex for the short critical sections that every request passes (the request record, the log
// lines, a cached reply): a thread that finds it taken spins briefly before it sleeps, so that
// many connections' workers do not put each other to sleep and wake each other with a system
// call every time two of them meet. Lockable, for std::lock_guard and std::unique_lock (with
// std::condition_variable_any).
class AdaptiveMutex {
public:
    AdaptiveMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~AdaptiveMutex() { pthread_mutex_destroy(&mutex_); }
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace services::common
