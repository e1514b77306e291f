/*
 * Keeps observers in a list in the order they were added, under a mutex. A post first takes a
 * snapshot of the matching observers, then calls them without the lock on the posting thread.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>


namespace platform::foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    Token t = next_++;
    entries_.push_back({t, name, std::make_shared<Observer>(std::move(observer))});
    return t;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; }),
                   entries_.end());
}

void NotificationCenter::removeAllObservers() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void NotificationCenter::post(const std::string& name, Value object, Value userInfo) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            // Copies the shared pointers, so an observer may add, remove or post from within its
            // call. An observer removed meanwhile still receives this notification.
            if (e.name.empty() || e.name == name) targets.push_back(e.observer);
        }
    }
    Notification n{name, std::move(object), std::move(userInfo)};
    for (const auto& o : targets) (*o)(n);
}

}  // namespace platform::foundation
