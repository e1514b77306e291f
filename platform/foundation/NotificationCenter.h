#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::foundation {

struct Notification {
    std::string name;
    Value object;
    Value userInfo;
};

// Posts named notifications to the observers of that name, synchronously, on the posting
// thread, in the order the observers were added.
class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification.
    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);
    void post(const std::string& name, Value object = {}, Value userInfo = {});
    void removeAllObservers();

private:
    struct Entry {
        Token token;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace platform::foundation
