/*
 * Test support for screen tests: a record of each callback message a host receives, a host that
 * records all of them, a host that implements none of them, and the host's own navigation stack.
 * RecordingHost appends one HostCall per message, noting whether it arrived on the main thread.
 * Tests build the expected calls with hostCall, which always sets onMainThread to true, so
 * comparing with == also checks the thread. operator<< lets gtest print mismatches and marks calls
 * that came off the main thread. HostStack makes a navigation controller the window's root and
 * pushes a home screen above root, so top() starts at home.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ZephalMobileSDK/Screens/CallBackListener.h"

namespace zephal::testing {

// One CallBackListener message as a host received it.
struct HostCall {
    std::string name;
    platform::foundation::Value first;
    platform::foundation::Value second;
    // False by default. add() fills it from isMainThread() at the moment the message arrives.
    bool onMainThread = false;
    // The thread flag is part of equality, so the right message on the wrong thread still fails to
    // match.
    bool operator==(const HostCall& o) const {
        return name == o.name && first == o.first && second == o.second && onMainThread == o.onMainThread;
    }
};

// Calls made on the main thread get no suffix, which keeps expected values short in failure
// output.
inline std::ostream& operator<<(std::ostream& out, const HostCall& c) {
    return out << c.name << "(" << c.first.description() << ", " << c.second.description() << ")"
               << (c.onMainThread ? "" : " off the main thread");
}

// Both arguments default to empty Values, so a message with no arguments, such as
// deviceRegistrationSucceeded, is written as hostCall("deviceRegistrationSucceeded").
inline HostCall hostCall(std::string name, platform::foundation::Value first = {}, platform::foundation::Value second = {}) {
    return HostCall{std::move(name), std::move(first), std::move(second), true};
}

// A host that answers all nine CallBackListener methods and records each message.
class RecordingHost : public platform::foundation::Object,
                      public CallBackListener::OnSuccess,
                      public CallBackListener::OnFailure,
                      public CallBackListener::DeviceRegistrationSucceeded,
                      public CallBackListener::DeviceRegistrationFailed,
                      public CallBackListener::RequestAuthorised,
                      public CallBackListener::RequestCancelled,
                      public CallBackListener::PendingAuthorizationFailure,
                      public CallBackListener::DeRegisterSuccssfulResponse,
                      public CallBackListener::DeRegisterFailureResponse {
public:
    using Value = platform::foundation::Value;
    // Messages are kept in the order they arrive, one entry per callback.
    std::vector<HostCall> calls;

    void onSuccess(const Value& a, const Value& b) override { add("onSuccess", a, b); }
    void onFailure(const Value& a, const Value& b) override { add("onFailure", a, b); }
    // This message has no arguments, so it is recorded with two empty Values, matching hostCall
    // with only a name.
    void deviceRegistrationSucceeded() override { add("deviceRegistrationSucceeded", {}, {}); }
    void deviceRegistrationFailed(const Value& a, const Value& b) override { add("deviceRegistrationFailed", a, b); }
    void requestAuthorised(const Value& a, const Value& b) override { add("requestAuthorised", a, b); }
    void requestCancelled(const Value& a, const Value& b) override { add("requestCancelled", a, b); }
    void pendingAuthorizationFailure(const Value& a, const Value& b) override { add("pendingAuthorizationFailure", a, b); }
    void deRegisterSuccssfulResponse(const Value& a, const Value& b) override { add("deRegisterSuccssfulResponse", a, b); }
    void deRegisterFailureResponse(const Value& a, const Value& b) override { add("deRegisterFailureResponse", a, b); }

private:
    // The thread is checked inside the callback itself, so the flag shows where the SDK actually
    // delivered the message.
    void add(const char* name, const Value& a, const Value& b) {
        calls.push_back(HostCall{name, a, b, platform::foundation::isMainThread()});
    }
};

// A host that answers nothing.
class SilentHost : public platform::foundation::Object {};

// The host application's navigation stack: its root and the screen that opens the SDK, shown
// in the window.
struct HostStack {
    // root and home are separate controllers, so a test can tell the bottom of the stack from the
    // screen that opens the SDK.
    std::shared_ptr<platform::ui::ViewController> root = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<platform::ui::ViewController> home = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<platform::ui::NavigationController> nav;

    // The navigation controller becomes the window's root before home is pushed, leaving the stack
    // two deep with home on top.
    explicit HostStack(const std::shared_ptr<platform::ui::Window>& window) {
        nav = platform::ui::NavigationController::withRoot(root);
        window->setRootViewController(nav);
        nav->pushViewController(home, false);
    }
    // Read live from the navigation controller, so it reflects anything pushed or popped after
    // construction.
    std::shared_ptr<platform::ui::ViewController> top() const { return nav->topViewController(); }
};

}  // namespace zephal::testing
