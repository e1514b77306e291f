/*
 * Keeps a control's target-actions as shared entries, each with a bit set of events, and derives
 * its state bits from three flags. addTarget merges by target and name, removeTarget clears event
 * bits and drops emptied entries, and sending runs matching entries from a snapshot so callbacks
 * may add or remove actions mid-round.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace platform::ui {

// Example: a disabled, selected control that is not highlighted gives 2 | 4 = 6; an enabled one
// with no flags set gives 0.
unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    if (highlighted_) s |= ControlStateHighlighted;
    return s;
}

void Control::addTarget(TargetAction action, unsigned events) {
    for (auto& entry : actions_) {
        auto& a = *entry;
        // Targets compare by ownership, so an expired target still matches its own entry; the
        // hasTarget test below means actions without a target are never merged.
        bool sameTarget = a.hasTarget == action.hasTarget && !a.target.owner_before(action.target) &&
                          !action.target.owner_before(a.target);
        if (sameTarget && a.hasTarget && a.name == action.name) {
            a.events |= events;
            return;
        }
    }
    action.events = events;
    actions_.push_back(std::make_shared<TargetAction>(std::move(action)));
}

void Control::removeTarget(const std::shared_ptr<foundation::Object>& target, const std::string& name, unsigned events) {
    for (auto& a : actions_) {
        if (target && a->target.lock() != target) continue;
        if (!name.empty() && a->name != name) continue;
        // A null target or an empty name matches every entry, and only the given bits are cleared,
        // so an entry also registered for other events stays for those.
        a->events &= ~events;
    }
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const auto& a) { return a->events == 0; }),
                   actions_.end());
}

std::vector<std::string> Control::actionsForControlEvent(unsigned event) const {
    std::vector<std::string> out;
    for (auto& a : actions_)
        if (a->events & event) out.push_back(a->name);
    return out;
}

std::vector<std::shared_ptr<foundation::Object>> Control::allTargets() const {
    std::vector<std::shared_ptr<foundation::Object>> out;
    for (auto& a : actions_)
        if (auto t = a->target.lock()) out.push_back(t);
    return out;
}

std::vector<TargetAction> Control::allActions() const {
    std::vector<TargetAction> out;
    for (auto& a : actions_) out.push_back(*a);
    return out;
}

void Control::sendActionsForControlEvents(unsigned events) {
    auto self = shared_from_this();
    // Actions added during the round are not in the snapshot and first run on the next send; the
    // held pointers keep a removed entry's callable alive while it runs.
    const auto round = actions_;  // the pointers, not the callables
    for (const auto& a : round) {
        bool stillRegistered = std::find(actions_.begin(), actions_.end(), a) != actions_.end();
        if (stillRegistered && (a->events & events) && a->targetAlive() && a->call) a->call(self);
    }
}

std::string Control::dumpLine() const {
    std::string s = View::dumpLine();
    if (!enabled_) s += " disabled";
    if (selected_) s += " selected";
    return s;
}

}  // namespace platform::ui
