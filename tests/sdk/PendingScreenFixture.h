#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystead/KeyPairAttributes.h"
#include "Keystead/KeyPairManager.h"
#include "Keystead/SignedResponse.h"
#include "Keystead/SigningManager.h"
#include "platform/foundation/Value.h"
#include "sdk/HttpServiceFixture.h"
#include "sdk/ScreensTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalSDKMainViewController.h"

namespace zephal::testing {

// A key-pair manager with scripted answers where they are given: the generation's status
// (reported from a background queue, no key made), the private-key lookup's status (no key),
// no public key; everything else is the real manager's.
class ScriptedKeyPairManager : public keystead::KeyPairManager {
public:
    std::optional<std::int32_t> generationStatus;
    std::optional<std::int32_t> lookupStatus;
    bool noPublicKey = false;

    void generateKeyPair(std::shared_ptr<keystead::KeyPairAttributes> attributes, Completion completionHandler) override;
    std::shared_ptr<keystead::SignedResponse> getPrivateKeyWithKeyTag(const std::string& keyTag, const std::string& prompt) override;
    std::optional<std::vector<std::uint8_t>> getPublicKeyWithKeyTag(const std::string& keyTag) override;
};

// A signing manager whose signature answers with a fixed status (digests are the real ones).
class SignatureWithStatus : public keystead::SigningManager {
public:
    explicit SignatureWithStatus(std::int32_t status) : status_(status) {}
    std::shared_ptr<keystead::SignedResponse> signDataWithASigningRequest(const std::shared_ptr<keystead::SigningRequest>&) override;

private:
    std::int32_t status_;
};

// The screen with the key library's answers scripted where a test says so.
class ScriptedKeysScreen : public ZPPendingAuthRequestListController {
public:
    using ZPPendingAuthRequestListController::ZPPendingAuthRequestListController;
    std::optional<std::int32_t> generationStatus;
    std::optional<std::int32_t> lookupStatus;
    bool noPublicKey = false;
    std::optional<std::int32_t> signingStatus;

protected:
    std::shared_ptr<keystead::KeyPairManager> newKeyPairManager() const override;
    std::shared_ptr<keystead::SigningManager> newSigningManager() const override;
};

// What a custom alert on the window shows.
struct ShownAlert {
    std::string message;
    long tag = 0;
    bool operator==(const ShownAlert&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownAlert& alert);

// The pending-authorisation screen in the host's stack: root, home, the entry screen (whose
// delegate is a recording host) and the screen on top, against the stand-in service.
class PendingScreenTest : public HttpServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a new screen of the class (prepared by `configure`) on top of the stack and lets it
    // settle.
    template <class Screen = ZPPendingAuthRequestListController>
    std::shared_ptr<Screen> open(const std::function<void(Screen&)>& configure = {}) {
        auto screen = std::make_shared<Screen>(ZPPendingAuthRequestListController::kNibName, session()->loadBundleResource());
        screen->setDelegate(entry);
        if (configure) configure(*screen);
        stack->nav->setViewControllers({stack->root, stack->home, entry, screen}, false);
        settle();
        return screen;
    }
    // Runs the main queue, background work and the service calls until nothing is left to do,
    // moving the clock on by a quarter second a round (the screen's short delays pass).
    void settle();

    // Registers this device for the user as a finished registration leaves it: the user signed
    // in, a key pair made from the service's settings, the certificate request accepted by the
    // service, the record entry written. Returns the device id.
    std::string registerDevice(const std::string& userId);
    // A user of the service with these device-key settings.
    void addUser(const std::string& userId, const std::string& keyType = "EC", int keySize = 256,
                 bool secureElement = false, bool biometric = false);
    // The service's settings reply for the signed-in user (as the screen stores it).
    Value deviceSettings();
    std::int64_t pendingRequest(const std::string& userId, const std::string& displayText,
                                std::optional<std::string> hashAlgorithm = std::nullopt,
                                std::optional<std::string> xml = std::nullopt);

    // The custom alert on the window, if one is shown.
    std::optional<ShownAlert> shownAlert() const;
    std::shared_ptr<CustomAlertCardView> shownAlertView() const;
    // Taps OK of the shown custom alert (as a person would) and settles.
    void tapAlertOk();
    // Taps the shown success view's OK and settles.
    void tapSuccessOk();
    std::shared_ptr<platform::ui::ViewController> top() const { return stack->nav->topViewController(); }
    // Where the host's stack stands: "root", "home", "entry", "screen" (a pending screen) or
    // "other".
    std::string where() const;
    std::shared_ptr<platform::ui::BarButtonItem> rightItem(const std::shared_ptr<ZPPendingAuthRequestListController>& s) const;
    std::vector<HostCall> hostCalls() const { return host->calls; }

    std::shared_ptr<RecordingHost> host;
    std::unique_ptr<HostStack> stack;
    std::shared_ptr<ZephalSDKMainViewController> entry;
};

}  // namespace zephal::testing
