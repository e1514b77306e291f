/*
 * Checks how CallBackListener::send delivers each of the nine host methods. A method is delivered
 * only to a receiver that implements its interface, carries the reply and status it was given, and
 * never reaches a null or released receiver. The second part checks ZephalSDKMainViewController.
 * It holds the host set through setDelegate weakly, relays four of the methods to it, and answers
 * exactly those four itself. RecordingHost answers every method, SilentHost answers none, and
 * TwoMethodHost answers two.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sdk/ScreensTestSupport.h"
#include "SdkTestSupport.h"
#include "ZephalMobileSDK/Screens/ZephalSDKMainViewController.h"

namespace zephal::testing {
namespace {

using platform::foundation::Value;
using CB = CallBackListener;

// A host that answers two of the nine methods.
class TwoMethodHost : public platform::foundation::Object,
                      public CB::OnSuccess,
                      public CB::RequestAuthorised {
public:
    // Names of the methods that reached this host, in arrival order. The test compares this list
    // with what send reported as delivered.
    std::vector<std::string> received;
    void onSuccess(const Value&, const Value&) override { received.push_back("onSuccess"); }
    void requestAuthorised(const Value&, const Value&) override { received.push_back("requestAuthorised"); }
};

// Sends one of the nine methods to a receiver; true when it was delivered.
struct Method {
    // The method name as RecordingHost records it, so it also serves as the expected hostCall
    // name.
    const char* name;
    // Returns send's result: true only when the receiver implements the method's interface and is
    // still alive.
    std::function<bool(const platform::foundation::ObjectRef&)> send;
};

// Each lambda captures reply and status by value, so the table stays usable after this function
// returns.
std::vector<Method> allMethods() {
    const Value reply("reply");
    const Value status(200);
    return {
        {"onSuccess", [=](const auto& r) { return CB::send(r, &CB::OnSuccess::onSuccess, reply, status); }},
        {"onFailure", [=](const auto& r) { return CB::send(r, &CB::OnFailure::onFailure, reply, status); }},
        {"deviceRegistrationSucceeded",
         [=](const auto& r) { return CB::send(r, &CB::DeviceRegistrationSucceeded::deviceRegistrationSucceeded); }},
        {"deviceRegistrationFailed",
         [=](const auto& r) { return CB::send(r, &CB::DeviceRegistrationFailed::deviceRegistrationFailed, reply, status); }},
        {"requestAuthorised", [=](const auto& r) { return CB::send(r, &CB::RequestAuthorised::requestAuthorised, reply, status); }},
        {"requestCancelled", [=](const auto& r) { return CB::send(r, &CB::RequestCancelled::requestCancelled, reply, status); }},
        {"pendingAuthorizationFailure",
         [=](const auto& r) { return CB::send(r, &CB::PendingAuthorizationFailure::pendingAuthorizationFailure, reply, status); }},
        {"deRegisterSuccssfulResponse",
         [=](const auto& r) { return CB::send(r, &CB::DeRegisterSuccssfulResponse::deRegisterSuccssfulResponse, reply, status); }},
        {"deRegisterFailureResponse",
         [=](const auto& r) { return CB::send(r, &CB::DeRegisterFailureResponse::deRegisterFailureResponse, reply, status); }},
    };
}

// Each method reaches a receiver that answers it, with its arguments, and no other one; none
// reaches a receiver that is gone.
TEST(CallBackListenerParts, EachMethodReachesOnlyAReceiverThatAnswersIt) {
    auto all = std::make_shared<RecordingHost>();
    auto none = std::make_shared<SilentHost>();
    auto two = std::make_shared<TwoMethodHost>();
    std::vector<std::string> deliveredToTwo;
    for (const auto& m : allMethods()) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(m.send(all));
        ASSERT_FALSE(all->calls.empty());
        // deviceRegistrationSucceeded is the only method sent with no arguments, so its recorded
        // call has none.
        const bool twoArguments = std::string(m.name) != "deviceRegistrationSucceeded";
        EXPECT_EQ(all->calls.back(), twoArguments ? hostCall(m.name, Value("reply"), Value(200)) : hostCall(m.name));
        // SilentHost implements none of the interfaces, so every send to it must report false.
        EXPECT_FALSE(m.send(none));
        // Delivery to TwoMethodHost is noted from send's result and later compared with what the
        // host itself received, so the return value and the actual call must agree.
        if (m.send(two)) deliveredToTwo.push_back(m.name);
        // A null receiver must be refused for every method.
        EXPECT_FALSE(m.send(nullptr));
    }
    // One call per method, nine in all. The sends to the silent, two-method and null receivers
    // must not add to all's record.
    EXPECT_EQ(all->calls.size(), 9u);
    EXPECT_EQ(deliveredToTwo, (std::vector<std::string>{"onSuccess", "requestAuthorised"}));
    EXPECT_EQ(two->received, deliveredToTwo);

    // Only this weak reference survives the reset, so send is given an expired receiver and must
    // report false.
    std::weak_ptr<platform::foundation::Object> weak = all;
    all.reset();
    EXPECT_FALSE(CB::send(weak, &CB::OnSuccess::onSuccess, Value(), Value())) << "a released receiver";
}

class EntryRelays : public SdkTest {};

TEST_F(EntryRelays, TheFourRelaysKeepTheirArgumentsAndTheHostsChoice) {
    auto entry = ZephalSDKMainViewController::fromNib();
    auto host = std::make_shared<RecordingHost>();
    entry->setDelegate(host);

    // The reply dictionary is compared whole in the recorded call, so the relay must pass the same
    // value through unchanged.
    Value reply(platform::foundation::Dictionary{{"request_id", Value("7")}, {"status", Value("AUTHORISED")}});
    entry->deviceRegistrationSucceeded();
    entry->deviceRegistrationFailed(Value("Keys settings are not comptabile in device"), Value(0));
    entry->requestAuthorised(reply, Value(200));
    // Empty texts are relayed as they are, not replaced.
    entry->requestCancelled(Value(""), Value(""));
    EXPECT_EQ(host->calls, (std::vector<HostCall>{
                               hostCall("deviceRegistrationSucceeded"),
                               hostCall("deviceRegistrationFailed", Value("Keys settings are not comptabile in device"), Value(0)),
                               hostCall("requestAuthorised", reply, Value(200)),
                               hostCall("requestCancelled", Value(""), Value("")),
                           }));

    // A host that answers requestAuthorised (and onSuccess) hears only that of the relays.
    auto partial = std::make_shared<TwoMethodHost>();
    // Switching the delegate replaces the earlier host. deviceRegistrationSucceeded and
    // requestCancelled find no matching interface on TwoMethodHost and are dropped.
    entry->setDelegate(partial);
    entry->deviceRegistrationSucceeded();
    entry->requestCancelled(Value("x"), Value(200));
    entry->requestAuthorised(reply, Value(200));
    EXPECT_EQ(partial->received, std::vector<std::string>{"requestAuthorised"});

    // The entry screen holds the host weakly: a released host hears nothing.
    auto released = std::make_shared<RecordingHost>();
    entry->setDelegate(released);
    // The watch confirms that the host is really gone, so the relays below exercise a dead weak
    // delegate rather than a live one.
    std::weak_ptr<RecordingHost> watch = released;
    released.reset();
    EXPECT_TRUE(watch.expired());
    entry->requestAuthorised(reply, Value(200));
    entry->deviceRegistrationSucceeded();
    // delegate() reports null once the host it held has been released.
    EXPECT_EQ(entry->delegate(), nullptr);

    // The entry screen answers exactly the four methods it relays.
    const std::shared_ptr<platform::foundation::Object> asReceiver = entry;
    EXPECT_TRUE(CB::answers(asReceiver, &CB::DeviceRegistrationSucceeded::deviceRegistrationSucceeded));
    EXPECT_TRUE(CB::answers(asReceiver, &CB::DeviceRegistrationFailed::deviceRegistrationFailed));
    EXPECT_TRUE(CB::answers(asReceiver, &CB::RequestAuthorised::requestAuthorised));
    EXPECT_TRUE(CB::answers(asReceiver, &CB::RequestCancelled::requestCancelled));
    EXPECT_FALSE(CB::answers(asReceiver, &CB::OnSuccess::onSuccess));
    EXPECT_FALSE(CB::answers(asReceiver, &CB::DeRegisterSuccssfulResponse::deRegisterSuccssfulResponse));
}

}  // namespace
}  // namespace zephal::testing
