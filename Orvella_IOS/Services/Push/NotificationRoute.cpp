/*
 * Keeps a process-wide, mutex-guarded list of weakly held notification receivers. Registering
 * prunes the released receivers and appends the new one. Delivering prunes, copies the list under
 * the lock, then offers the notification to each live receiver in order without the lock, stopping
 * at the first that accepts it.
 */
#include "Orvella_IOS/Services/Push/NotificationRoute.h"

#include <algorithm>
#include <mutex>
#include <vector>


namespace orvella {

namespace {

struct Receivers {
    std::mutex mutex;
    std::vector<std::weak_ptr<NotificationReceiver>> list;

    void dropReleased() {
        // Removes the entries whose receiver has been released, keeping the order of the rest.
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& r) { return r.expired(); }), list.end());
    }
};

Receivers& receivers() {
    // Allocated and never freed, so the list outlives static destruction at exit.
    static auto* r = new Receivers();
    return *r;
}

}  // namespace

void NotificationRoute::addReceiver(const std::shared_ptr<NotificationReceiver>& receiver) {
    // A null receiver is ignored.
    if (!receiver) return;
    auto& r = receivers();
    std::lock_guard lock(r.mutex);
    r.dropReleased();
    // No duplicate check: a receiver added twice is offered a notification twice, unless its first
    // offer is taken.
    r.list.push_back(receiver);
}

bool NotificationRoute::deliver() {
    std::vector<std::weak_ptr<NotificationReceiver>> current;
    {
        auto& r = receivers();
        std::lock_guard lock(r.mutex);
        r.dropReleased();
        // A snapshot of the list: receivers added while this delivery runs are first offered the
        // next notification.
        current = r.list;
    }
    // Called without the lock: a receiver may register another one while it acts.
    for (const auto& weak : current)
        if (auto receiver = weak.lock())
            if (receiver->receiveNotification()) return true;
    return false;
}

}  // namespace orvella
