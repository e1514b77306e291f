#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/JSONSerialization.h"
#include "platform/net/HTTPClient.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/NavigationController.h"
#include "support/ui/TestDriver.h"
#include "sdk/HttpServiceFixture.h"
#include "sdk/ScreensTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/Screens/QRScannerController.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"
#include "ZephalMobileSDK/Screens/ZephalSDKMainViewController.h"

namespace zephal::testing {

// The host opens the SDK on the stand-in service, as a host app does, and the entry flow goes on
// to the one-time-code screen: the service lists no device for the user, so the host's log-in
// runs and the code screen opens. Users besides the fixture's alice (SMS and e-mail codes), bob
// (QR code) and carol (no second factor): sam (SMS code) and erin (e-mail code).
class OneTimeCodeTest : public HttpServiceTest {
protected:
    void SetUp() override {
        HttpServiceTest::SetUp();
        // Every activity level on, so that every line a code could slip into is written.
        for (const char* level : {"Debug", "Info", "Warm", "Error", "Assert", "Verbose"})
            ZephalBaseViewController::saveDataToDefaults(Value(true), level);
        ra::UserAccount sam;
        sam.userId = "sam";
        sam.email = "sam@example.test";
        sam.phone = "+84 912 345 678";
        sam.authType = "SMS_OTP";
        service->addUser(sam);
        ra::UserAccount erin;
        erin.userId = "erin";
        erin.email = "erin.nguyen@example.test";
        erin.authType = "EMAIL_OTP";
        service->addUser(erin);
        host = std::make_unique<HostStack>(window);
        listener = std::make_shared<RecordingHost>();
        manager = std::make_shared<ZephalManager>();
    }

    // Opens the SDK for the user and waits until the first enrolment has been answered and
    // the screen has acted on it.
    void open(const std::string& userId) {
        manager->openPendingAuthorisation(base(), userId, std::string(kHostClientId), std::string(kHostSecret), host->nav,
                                          listener);
        settleUntil([&] { return !recorded(ra::Endpoint::Enrol).empty(); });
    }
    // The same, up to the moment the pending-authorisation screen is pushed (which then goes
    // its own way).
    bool openUntilPendingScreen(const std::string& userId) {
        manager->openPendingAuthorisation(base(), userId, std::string(kHostClientId), std::string(kHostSecret), host->nav,
                                          listener);
        return pumpUntilPendingScreen();
    }
    bool pumpUntilPendingScreen() {
        return env.pump([&] { return onStack<ZPPendingAuthRequestListController>() != nullptr; });
    }

    // Runs the main queue until the condition holds and no request is under way, then lets the
    // queue settle.
    bool settleUntil(const std::function<bool()>& condition) {
        bool reached = env.pump([&] { return condition() && platform::net::HTTPClient::shared().runningCount() == 0; });
        env.drain();
        return reached;
    }
    void settle() { settleUntil([] { return true; }); }

    template <class T>
    std::shared_ptr<T> onStack() const {
        for (const auto& vc : host->nav->viewControllers())
            if (auto t = std::dynamic_pointer_cast<T>(vc)) return t;
        return nullptr;
    }
    std::shared_ptr<ZephalOTPViewController> otp() const { return onStack<ZephalOTPViewController>(); }
    std::shared_ptr<ZephalSDKMainViewController> entry() const { return onStack<ZephalSDKMainViewController>(); }
    std::shared_ptr<QRScannerController> scanner() const {
        return std::dynamic_pointer_cast<QRScannerController>(host->nav->presentedViewController());
    }
    std::shared_ptr<platform::ui::ViewController> top() const { return host->nav->topViewController(); }

    // The SDK's alert now on the window, or null.
    std::shared_ptr<CustomAlertCardView> shownAlert() const {
        auto alert = session()->customAlertview();
        return alert && alert->window() ? alert : nullptr;
    }
    long alertTag() const {
        auto alert = shownAlert();
        return alert && alert->buttonOkAlert() ? alert->buttonOkAlert()->tag() : -1;
    }
    std::string alertText() const {
        auto alert = shownAlert();
        return alert && alert->labelMessage() ? alert->labelMessage()->text() : "";
    }
    // A person taps OK on the SDK's alert.
    void tapAlertOk() {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(platform::ui::TestDriver::tap(alert->buttonOkAlert()));
        settle();
    }

    // The code the service "sent" last on the channel ("SMS", "EMAIL", "QR") to the user.
    std::string sentCode(const std::string& userId, const std::string& channel) const {
        std::string code;
        for (const auto& m : service->sentMessages(userId))
            if (m.channel == channel) code = m.code;
        return code;
    }

    // Whether any log line holds the text.
    static bool loggedAnywhere(const std::string& text) {
        for (const auto& line : platform::support::SystemLog::shared().lines())
            if (line.find(text) != std::string::npos) return true;
        for (const auto& line : platform::support::CrashReporter::shared().logLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    static Value jsonOf(const std::string& body) {
        auto v = platform::foundation::JSONSerialization::JSONObjectWithData(body);
        return v ? *v : Value();
    }

    std::unique_ptr<HostStack> host;
    std::shared_ptr<RecordingHost> listener;
    std::shared_ptr<ZephalManager> manager;
};

}  // namespace zephal::testing
