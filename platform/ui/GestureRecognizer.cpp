#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace platform::ui {

void GestureRecognizer::addTarget(TargetAction action) { actions_.push_back(std::move(action)); }

void GestureRecognizer::removeTarget(const std::shared_ptr<foundation::Object>& target, const std::string& name) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                  [&](const TargetAction& a) {
                                      return (!target || a.target.lock() == target) && (name.empty() || a.name == name);
                                  }),
                   actions_.end());
}

std::vector<std::string> GestureRecognizer::actionNames() const {
    std::vector<std::string> out;
    for (auto& a : actions_) out.push_back(a.name);
    return out;
}

void GestureRecognizer::recognize() {
    if (!enabled_) return;
    state_ = State::Ended;
    auto self = shared_from_this();
    for (auto a : std::vector<TargetAction>(actions_))
        if (a.targetAlive() && a.call) a.call(self);
    state_ = State::Possible;
}

}  // namespace platform::ui
