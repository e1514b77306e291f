#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::foundation {

// A count that moves on after every change to what the process is configured with: the settings,
// a bundle's information and localisations, the device profile and the preferred languages (and
// whatever a library keeps beside them and says so). A value derived from these can be kept and
// used again while the count stands still.
class ConfigurationEpoch {
public:
    static std::uint64_t current();
    // Called after the change is made, so that a reader who sees the new count sees the change.
    static void advance();
};

// A value derived from the configuration, derived again once the configuration epoch has moved.
// A change made while the value is derived leaves it to be derived again at the next use.
template <class T>
class EpochCached {
public:
    template <class Derive>
    T get(Derive&& derive) {
        const std::uint64_t epoch = ConfigurationEpoch::current();
        {
            std::lock_guard lock(mutex_);
            if (value_ && epoch_ == epoch) return *value_;
        }
        T value = std::forward<Derive>(derive)();
        std::lock_guard lock(mutex_);
        value_ = value;
        epoch_ = epoch;
        return value;
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
    std::uint64_t epoch_ = 0;
};

}  // namespace platform::foundation
