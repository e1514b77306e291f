/*
 * Keeps a process-wide list of named reset callbacks. resetAll copies them under the registry's
 * lock and runs them after releasing it, so a reset that registers again cannot deadlock.
 */
#include "platform/foundation/SharedState.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform::foundation {

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::function<void()>>> resets;
};
Registry& registry() {
    // Never deleted, so the registry stays usable during static destruction.
    static auto* r = new Registry();
    return *r;
}
}  // namespace

void SharedState::registerReset(const std::string& name, std::function<void()> reset) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A name already present keeps its place in the order; only its callback is replaced.
    for (auto& entry : r.resets) {
        if (entry.first == name) {
            entry.second = std::move(reset);
            return;
        }
    }
    r.resets.emplace_back(name, std::move(reset));
}

void SharedState::resetAll() {
    std::vector<std::function<void()>> resets;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto& entry : r.resets) resets.push_back(entry.second);
    }
    for (auto& reset : resets) reset();
}

}  // namespace platform::foundation
