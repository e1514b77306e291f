#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TargetAction.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Control states (a bit set); Normal is 0.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1,
    ControlStateDisabled = 2,
    ControlStateSelected = 4,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill, Leading, Trailing };

// A view that sends actions for events (target-action).
class Control : public View {
public:
    using View::View;
    std::string className() const override { return "Control"; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e) { enabled_ = e; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s) { selected_ = s; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    // The current state bits.
    unsigned state() const;
    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; }

    // Adds the action for the events (the same target and name for the same events is not
    // added twice).
    void addTarget(TargetAction action, unsigned events);
    // Member-function shorthand: addTarget(self, "name", &Class::method, events).
    template <class T, class M>
    void addTarget(const std::shared_ptr<T>& target, std::string name, M method, unsigned events) {
        addTarget(TargetAction::bind(target, std::move(name), method), events);
    }
    // Removes the actions of the target (every target when nullptr) with the name (every name
    // when empty) for the events.
    void removeTarget(const std::shared_ptr<foundation::Object>& target, const std::string& name, unsigned events);
    // The names of the actions registered for an event (in order), for tests.
    std::vector<std::string> actionsForControlEvent(unsigned event) const;
    std::vector<std::shared_ptr<foundation::Object>> allTargets() const;
    // Sends every live action registered for any of the events, with this control as sender.
    // Each action's stored callable itself runs (a mutable lambda keeps its state between
    // events); an action removed by an earlier one in the same round is skipped.
    void sendActionsForControlEvents(unsigned events);
    // Copies of the registered actions, in order.
    std::vector<TargetAction> allActions() const;

    std::string dumpLine() const override;

private:
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    // Held by pointer so that a round of sending keeps every callable alive and in place while
    // actions add or remove others.
    std::vector<std::shared_ptr<TargetAction>> actions_;
};

}  // namespace platform::ui
