#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "services/remote_auth/RemoteAuthService.h"

namespace services::remote_auth {

// The scripted answers that tests set per endpoint, and the requests held until released.
// Thread-safe.
class ScriptBook {
public:
    void add(Endpoint endpoint, ScriptedReply reply);
    void clear();
    // The next scripted answer for the endpoint, counted off. A Drop that meets a request on a
    // kept-alive connection is not counted off: clients send such a request again on a new
    // connection, where the Drop applies once more.
    std::optional<ScriptedReply> take(Endpoint endpoint, bool reusedConnection = false);

    // Blocks the calling server thread until releaseHolds() or stopping(); false when stopping.
    bool waitForRelease();
    void releaseHolds();
    std::size_t heldCount() const;
    // Lets every hold go with false, and every later one at once, until resumed.
    void stopping();
    void resume();

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<Endpoint, std::deque<ScriptedReply>> scripts_;
    std::size_t held_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

}  // namespace services::remote_auth
