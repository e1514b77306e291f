/*
 * Keeps a recogniser's target-actions as shared entries and runs them all, with the recogniser as
 * sender, when the gesture is recognised.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace platform::ui {

void GestureRecognizer::addTarget(TargetAction action) {
    // Entries are never merged, so adding the same target and name twice runs it twice.
    actions_.push_back(std::make_shared<TargetAction>(std::move(action)));
}

std::vector<TargetAction> GestureRecognizer::actions() const {
    std::vector<TargetAction> out;
    for (auto& a : actions_) out.push_back(*a);
    return out;
}

void GestureRecognizer::removeTarget(const std::shared_ptr<foundation::Object>& target, const std::string& name) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                  [&](const auto& a) {
                                      // A null target or an empty name is a wildcard; each
                                      // matching entry is erased whole.
                                      return (!target || a->target.lock() == target) && (name.empty() || a->name == name);
                                  }),
                   actions_.end());
}

std::vector<std::string> GestureRecognizer::actionNames() const {
    std::vector<std::string> out;
    for (auto& a : actions_) out.push_back(a->name);
    return out;
}

void GestureRecognizer::recognize() {
    // A disabled recogniser leaves its state unchanged and runs nothing.
    if (!enabled_) return;
    state_ = State::Ended;
    auto self = shared_from_this();
    // Actions added while sending are not in this snapshot and first run on the next recognition.
    const auto round = actions_;  // the pointers, not the callables
    for (const auto& a : round) {
        bool stillRegistered = std::find(actions_.begin(), actions_.end(), a) != actions_.end();
        if (stillRegistered && a->targetAlive() && a->call) a->call(self);
    }
    // The state reads Ended only while the actions run; afterwards it is Possible again.
    state_ = State::Possible;
}

}  // namespace platform::ui
