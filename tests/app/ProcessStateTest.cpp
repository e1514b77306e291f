// The tests' process state (tests/support/ProcessState.h): what a case leaves in a singleton of
// any layer is gone after a drop, as in a new process of the same installation, while what was
// written to the stores is read back from their files.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Keystead/Singleton.h"
#include "Orvella_IOS/Services/API/NimbrelAPI.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "ZephalMobileSDK/CommonFiles/ZephalRequestTitle.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/localauth/Authenticator.h"
#include "platform/media/CaptureDevice.h"
#include "platform/net/HTTPClient.h"
#include "platform/notify/AppConfiguration.h"
#include "platform/ui/Application.h"
#include "platform/ui/Locale.h"
#include "platform/ui/Window.h"
#include "support/ProcessState.h"
#include "support/TestEnvironment.h"

namespace orvella::testing {
namespace {

using platform::foundation::Value;

// Adds nothing to FreshTest; the cases below call ProcessState::drop themselves.
class ProcessStateTest : public FreshTest {};

TEST_F(ProcessStateTest, ADropLeavesNothingOfTheCaseInAnyLayer) {
    // Holds the address of the preferences object that the preferences row saw before its drop. A
    // different address afterwards shows that a new instance was built. The lambdas capture it by
    // reference, so it has to outlive the loop.
    const void* before = nullptr;
    std::shared_ptr<void> held;  // so that a new instance cannot take the old one's address
    // Each row pairs a way to leave a trace in one layer with a test that is true only when that
    // layer looks as it does at the start.
    struct Case {
        const char* what;
        std::function<void()> leave;
        // Used twice per row: it must be false after leave, proving the trace took hold, and true
        // after the drop. A test that was already true could not show that the drop did anything.
        std::function<bool()> asAtTheStart;
    };
    // The rows run one after another in the same test, so each drop must also restore what the
    // next row checks. For instance, the key size read after a drop is expected to be "256",
    // whatever "384" was set.
    const Case cases[] = {
        {"a key window", [] { platform::ui::Window::make()->makeKeyAndVisible(); },
         [] { return platform::ui::Application::shared().windows().empty(); }},
        {"a repeating timer", [] { platform::foundation::Timer::scheduledTimer(30, true, [](platform::foundation::Timer&) {}); },
         [] { return platform::foundation::RunLoop::main().scheduledTimerCount() == 0; }},
        {"a setting set in memory", [] { platform::foundation::Settings::shared().set("sdk.client_id", Value("case")); },
         [] { return platform::foundation::Settings::shared().get("sdk.client_id").isAbsent(); }},
        {"the time zone", [] { platform::ui::Locale::setTimeZone("Pacific/Chatham"); },
         [] { return platform::ui::Locale::timeZone() != "Pacific/Chatham"; }},
        {"the push configuration", [] { platform::notify::AppConfiguration::configure(); },
         [] { return !platform::notify::AppConfiguration::hasDefaultConfiguration(); }},
        {"a camera",
         [] { platform::media::CaptureDevice::setDefaultVideoDevice(std::make_shared<platform::media::CaptureDevice>("cam", "Camera")); },
         [] { return !platform::media::CaptureDevice::defaultDeviceWithMediaType(platform::media::MediaTypeVideo); }},
        {"a default header field", [] { platform::net::HTTPClient::shared().setDefaultHeaders({{"X-Case", "1"}}); },
         [] { return platform::net::HTTPClient::shared().defaultHeaders().fields().empty(); }},
        {"a scripted answer",
         [] { platform::localauth::Authenticator::shared().queueAnswers({platform::localauth::Authenticator::Answer::Cancel}); },
         [] { return platform::localauth::Authenticator::shared().ask("case") == platform::localauth::Authenticator::Answer::Succeed; }},
        {"the key size of the last generation", [] { keystead::Singleton::sharedInstance()->setKeySize("384"); },
         [] { return keystead::Singleton::sharedInstance()->keySize() == "256"; }},
        {"the request title", [] { zephal::ZephalRequestTitle::set("Case"); },
         [] { return zephal::ZephalRequestTitle::get() != "Case"; }},
        {"the language tag", [] { zephal::ZephalManager::setLanguage("vi"); },
         [] { return zephal::ZephalManager::getLanguage().empty(); }},
        {"the app's preferences", [&] { before = &AppPreferences::shared(); }, [&] { return &AppPreferences::shared() != before; }},
        {"an API client", [&] { held = NimbrelAPI::shared(); }, [&] { return NimbrelAPI::shared() != held; }},
    };
    for (const auto& c : cases) {
        // All rows share one loop, so this labels any failure below with the row's name.
        SCOPED_TRACE(c.what);
        c.leave();
        // ASSERT rather than EXPECT ends the test at the first row whose trace did not take,
        // before a drop could hide that failure.
        ASSERT_FALSE(c.asAtTheStart());
        ProcessState::drop();
        EXPECT_TRUE(c.asAtTheStart());
    }

    // The stores are reopened on their files, not emptied.
    platform::foundation::UserDefaults::standard().setObject(Value("kept"), "case");
    ProcessState::drop();
    // Had the drop emptied the store instead of reopening it on its file, this would not read back
    // "kept".
    EXPECT_EQ(platform::foundation::UserDefaults::standard().stringForKey("case"), "kept");
}

}  // namespace
}  // namespace orvella::testing
