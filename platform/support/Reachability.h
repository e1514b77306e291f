#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace platform::support {

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 2, ReachableViaWWAN = 1 };

// The network-reachability monitor. There is no real network watch here: the status is a
// setting of the process (reachable over Wi-Fi unless a test or the display says otherwise).
// A change posts kStatusChangedNotification on the default notification centre, with the
// new status (as an integer) under "status" in the user info.
class Reachability {
public:
    static inline const std::string kStatusChangedNotification = "kNetworkStatusChangedNotification";

    // The monitor of the internet connection (one per process).
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();

    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != NetworkStatus::NotReachable; }
    void setCurrentReachabilityStatus(NetworkStatus status);

    Reachability() = default;

private:
    mutable std::mutex mutex_;
    NetworkStatus status_ = NetworkStatus::ReachableViaWiFi;
};

}  // namespace platform::support
