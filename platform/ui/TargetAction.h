#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/foundation/Value.h"

namespace platform::ui {

// Events a control sends actions for (a bit set).
enum ControlEvents : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventValueChanged = 1u << 12,
    ControlEventPrimaryActionTriggered = 1u << 13,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllEditingEvents = 0x000F0000u,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

// One registered action: a weak target, the action's name (the selector's first part, so tests
// can see which action is wired) and the call. An action with a target whose object is gone is
// skipped; an action registered without a target always runs.
struct TargetAction {
    std::weak_ptr<foundation::Object> target;
    bool hasTarget = false;
    std::string name;
    std::function<void(const foundation::ObjectRef& sender)> call;
    unsigned events = 0;

    bool targetAlive() const { return !hasTarget || !target.expired(); }
    std::shared_ptr<foundation::Object> lockedTarget() const { return target.lock(); }

    // Binds a member function of the target, held weakly. The member takes nothing, or the
    // sender as a shared_ptr to some Object subclass (cast dynamically; nullptr when the
    // sender is of another class).
    template <class T, class S>
    static TargetAction bind(const std::shared_ptr<T>& target, std::string name, void (T::*method)(std::shared_ptr<S>)) {
        std::weak_ptr<T> weak = target;
        TargetAction a;
        a.target = std::static_pointer_cast<foundation::Object>(target);
        a.hasTarget = true;
        a.name = std::move(name);
        a.call = [weak, method](const foundation::ObjectRef& sender) {
            if (auto t = weak.lock()) ((*t).*method)(std::dynamic_pointer_cast<S>(sender));
        };
        return a;
    }
    template <class T>
    static TargetAction bind(const std::shared_ptr<T>& target, std::string name, void (T::*method)()) {
        std::weak_ptr<T> weak = target;
        TargetAction a;
        a.target = std::static_pointer_cast<foundation::Object>(target);
        a.hasTarget = true;
        a.name = std::move(name);
        a.call = [weak, method](const foundation::ObjectRef&) {
            if (auto t = weak.lock()) ((*t).*method)();
        };
        return a;
    }
    // A target (held weakly) and any callable taking the sender.
    template <class T>
    static TargetAction with(const std::shared_ptr<T>& target, std::string name,
                             std::function<void(const foundation::ObjectRef& sender)> call) {
        TargetAction a;
        if (target) {
            a.target = std::static_pointer_cast<foundation::Object>(target);
            a.hasTarget = true;
        }
        a.name = std::move(name);
        a.call = std::move(call);
        return a;
    }
    // No target: the callable always runs.
    static TargetAction block(std::string name, std::function<void(const foundation::ObjectRef& sender)> call) {
        TargetAction a;
        a.name = std::move(name);
        a.call = std::move(call);
        return a;
    }
};

}  // namespace platform::ui
