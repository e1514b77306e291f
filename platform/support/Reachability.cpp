/*
 * Holds one process-wide monitor, created on first request under a file-level mutex, whose status
 * changes only through the setter.
 */
#include "platform/support/Reachability.h"

#include "platform/foundation/NotificationCenter.h"

namespace platform::support {

namespace {
std::mutex reachabilityMutex;
std::shared_ptr<Reachability> gShared;
}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    std::lock_guard lock(reachabilityMutex);
    if (!gShared) gShared = std::make_shared<Reachability>();
    return gShared;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void Reachability::setCurrentReachabilityStatus(NetworkStatus status) {
    {
        std::lock_guard lock(mutex_);
        // Setting the same status again posts nothing.
        if (status_ == status) return;
        status_ = status;
    }
    // Posted after the lock is released, so observers can read the status again without blocking
    // on the same mutex.
    foundation::NotificationCenter::defaultCenter().post(
        kStatusChangedNotification, {},
        foundation::Value{{"status", foundation::Value(static_cast<int>(status))}});
}

}  // namespace platform::support
