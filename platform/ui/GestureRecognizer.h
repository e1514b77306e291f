#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/TargetAction.h"

namespace platform::ui {

class View;

// A gesture recogniser with target-actions; a tap recogniser (TapGestureRecognizer) is the only
// kind the system uses. A person's tap fires it (UserInput::tap), which sends every action
// with the recogniser as sender.
class GestureRecognizer : public foundation::Object {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };

    GestureRecognizer() = default;
    explicit GestureRecognizer(TargetAction action) { addTarget(std::move(action)); }
    std::string className() const override { return "GestureRecognizer"; }

    void addTarget(TargetAction action);
    void removeTarget(const std::shared_ptr<foundation::Object>& target, const std::string& name);
    // Copies of the registered actions, in order.
    std::vector<TargetAction> actions() const;
    std::vector<std::string> actionNames() const;

    std::shared_ptr<View> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
    State state() const { return state_; }

    // Recognises the gesture: state Ended, every live action runs with this recogniser as
    // sender (the stored callable itself; an action removed by an earlier one is skipped).
    // Does nothing when disabled.
    void recognize();

    // Called by View::addGestureRecognizer.
    void attachToView(const std::shared_ptr<View>& view) { view_ = view; }

private:
    std::vector<std::shared_ptr<TargetAction>> actions_;
    std::weak_ptr<View> view_;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    State state_ = State::Possible;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "TapGestureRecognizer"; }
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n; }

private:
    int taps_ = 1;
};

}  // namespace platform::ui
