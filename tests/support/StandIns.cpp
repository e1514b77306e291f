#include "support/StandIns.h"

#include <mutex>
#include <utility>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/localauth/Authenticator.h"
#include "platform/notify/MessagingClient.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::testing {

void StandIns::restartApplication() {
    auto& app = ui::Application::shared();
    // The delegate, windows and alert views leave our members before they are dropped: their
    // destructors may call back into the application.
    auto delegate = std::move(app.delegate_);
    auto windows = std::move(app.windows_);
    auto alerts = std::move(app.alertViews_);
    // Moved-from members are cleared anyway, since a move leaves them valid but with unspecified
    // contents.
    app.delegate_.reset();
    app.windows_.clear();
    app.alertViews_.clear();
    app.keyWindow_.reset();
    {
        std::lock_guard lock(app.badgeMutex_);
        app.badge_ = 0;
    }
    app.ignoring_ = 0;
    app.remoteRegistrations_ = 0;
    app.registeredRemote_ = false;
    app.vendorId_.clear();
    app.state_ = ui::Application::State::Inactive;
    // Presentations are torn down only after the application has let the windows go; the local
    // copies then drop the windows, alerts and delegate when the function returns.
    for (auto& w : windows)
        if (auto root = w->rootViewController()) root->tearDownPresentations(false);
}

void StandIns::restartMessagingClient() {
    auto& client = notify::MessagingClient::messaging();
    // disconnect is called before the lock is taken.
    client.disconnect();
    std::lock_guard lock(client.mutex_);
    client.delegate_.reset();
    client.deviceToken_.reset();
    client.token_.reset();
    client.deleteError_.reset();
    client.reissue_ = true;
    client.handler_ = nullptr;
}

void StandIns::restartNotificationCenter() {
    auto& center = notify::UserNotificationCenter::currentNotificationCenter();
    std::lock_guard lock(center.mutex_);
    center.delegate_.reset();
    center.requested_.clear();
    center.decision_ = true;
    center.authorized_ = false;
    center.lastPresentation_.reset();
    center.completions_ = 0;
    center.repeatedCompletions_ = 0;
    center.delivered_.clear();
}

void StandIns::restartAuthenticator() {
    auto& authenticator = localauth::Authenticator::shared();
    std::lock_guard lock(authenticator.mutex_);
    authenticator.queued_.clear();
    authenticator.defaultAnswer_ = localauth::Authenticator::Answer::Succeed;
    authenticator.prompt_ = nullptr;
    authenticator.point_ = localauth::Authenticator::AuthenticationPoint::Signing;
    authenticator.requests_.clear();
}

void StandIns::restartDeviceProfile() {
    auto& device = device::DeviceProfile::current();
    {
        std::lock_guard lock(device.mutex_);
        device.machine_.reset();
        device.systemVersion_.reset();
        device.screen_.reset();
        device.biometry_.reset();
        device.enrolled_.reset();
        device.passcodeSet_.reset();
        device.secureElement_.reset();
    }
    // What was derived from the profile is derived again.
    foundation::ConfigurationEpoch::advance();
}

}  // namespace platform::testing
