/*
 * Keeps the drop function each library registers and, in drop, runs them and then resets the
 * platform's singletons. The functions sit in a map keyed by Layer, so they run in the enum's
 * order, TestHelpers first, whatever order the static initialisers of other files added them in.
 * drop copies the map under the lock and runs the copies without it, so a drop function may call
 * addLayer without deadlock. dropPlatform then resets the platform from its upper areas down to
 * the foundation.
 */
#include "support/ProcessState.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/localauth/Authenticator.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/net/HTTPClient.h"
#include "platform/notify/AppConfiguration.h"
#include "platform/notify/MessagingClient.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/security/DecodedKeyCache.h"
#include "platform/security/KeychainStore.h"
#include "platform/security/SecCertificate.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/Reachability.h"
#include "platform/support/SystemLog.h"
#include "platform/support/ToastView.h"
#include "platform/support/TooltipBubbleView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Locale.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/View.h"
#include "support/StandIns.h"

namespace orvella::testing {

namespace {

struct Layers {
    std::mutex mutex;
    std::map<ProcessState::Layer, std::function<void()>> drops;  // in Layer order: the top first
};
Layers& layers() {
    // Allocated and never freed, so it outlives every static object, and it is built on first use
    // whatever order other files' initialisers run in.
    static auto* l = new Layers();
    return *l;
}

// The platform's singletons, the areas above first, the foundation last.
void dropPlatform() {
    // Nobody hears of what follows.
    platform::foundation::NotificationCenter::defaultCenter().removeAllObservers();

    // The push client first: its long poll is a request of the HTTP client.
    platform::testing::StandIns::restartMessagingClient();
    platform::testing::StandIns::restartNotificationCenter();
    platform::notify::AppConfiguration::setDefaultConfiguration(nullptr);

    // Support services: no toast shown, the crash reporter's log and user forgotten, reachability
    // back to Wi-Fi.
    platform::support::ToastView::hideCurrentToast();
    platform::support::TooltipBubbleView::setRandomChoiceSource(nullptr);
    platform::support::SystemLog::shared().clear();
    auto& crashes = platform::support::CrashReporter::shared();
    crashes.clearLog();
    crashes.setUserEmail(std::nullopt);
    crashes.setUserName(std::nullopt);
    crashes.setUserIdentifier(std::nullopt);
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::ReachableViaWiFi);

    // Running capture sessions stop before the default video device is cleared.
    for (const auto& session : platform::media::CaptureSession::runningSessions()) session->stopRunning();
    platform::media::CaptureDevice::setDefaultVideoDevice(nullptr);

    platform::testing::StandIns::restartApplication();
    // Whatever view is editing is made to end editing.
    if (auto responder = platform::ui::View::currentFirstResponder()) responder->endEditing(true);
    // An animation begun and never committed is closed, told to nobody.
    platform::ui::View::setAnimationObserver(nullptr);
    platform::ui::View::commitAnimations();
    platform::ui::NavigationBar::appearance() = {};
    platform::ui::Locale::setPreferredLanguages({"en"});
    platform::ui::Locale::setTimeZone(std::nullopt);

    // Security stores: the keychain closed, decoded keys and trust anchors cleared, then the
    // authenticator and device profile restarted.
    platform::security::KeychainStore::shared().close();
    platform::security::DecodedKeyCache::shared().clear();
    platform::security::TrustAnchors::clear();
    platform::testing::StandIns::restartAuthenticator();
    platform::testing::StandIns::restartDeviceProfile();

    // The HTTP client shuts down only after the push client, the layers above and the user
    // interface have been reset.
    platform::net::HTTPClient::shared().shutDown();
    platform::net::HTTPClient::shared().setDefaultHeaders({});

    // Timers left on the main run loop are invalidated, so none fires in the next test.
    for (const auto& timer : platform::foundation::RunLoop::main().scheduledTimers()) timer->invalidate();
    // Observers are removed a second time, in case a step above registered one.
    platform::foundation::NotificationCenter::defaultCenter().removeAllObservers();
    // The stores are reopened last, on the data directory as it is now.
    platform::foundation::UserDefaults::reopenStandard();
    platform::foundation::Settings::reload();
}

}  // namespace

void ProcessState::addLayer(Layer layer, std::function<void()> drop) {
    auto& l = layers();
    std::lock_guard lock(l.mutex);
    // A second call for the same layer replaces the first function.
    l.drops[layer] = std::move(drop);
}

void ProcessState::drop() {
    std::map<Layer, std::function<void()>> drops;
    {
        auto& l = layers();
        std::lock_guard lock(l.mutex);
        // The copy lets the functions run without the lock held.
        drops = l.drops;
    }
    for (const auto& [layer, dropLayer] : drops) dropLayer();
    // The platform goes last, after everything that stands on it.
    dropPlatform();
}

}  // namespace orvella::testing
