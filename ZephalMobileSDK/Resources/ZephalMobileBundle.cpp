#include "ZephalMobileSDK/Resources/ZephalMobileBundle.h"

#include <mutex>

#include "platform/ui/Bundle.h"
#include "ZephalMobileSDK/Resources/ZephalResourceNames.h"

namespace zephal {

namespace {

// One recursive lock over registering and running the registrations: a caller returns only
// once everything installed so far is in the bundle, and a registration may use the bundle.
struct Registrations {
    std::recursive_mutex mutex;
    bool coreRegistered = false;
    std::vector<ZephalMobileBundle::Registration> pending;
};

// Built on first use, so that a registration installed while the library loads finds it.
Registrations& registrations() {
    static Registrations r;
    return r;
}

std::shared_ptr<platform::ui::Bundle> sdkBundle() {
    return platform::ui::Bundle::resourceBundle(ZEPHAL_RESOURCE_BUNDLE_NAME);
}

void registerCore() {
    auto bundle = sdkBundle();
    for (const auto& language : ZephalMobileBundle::languages())
        bundle->setStrings(language, ZephalMobileBundle::localizableStrings(language));
    for (const auto& image : ZephalMobileBundle::imageNames()) bundle->registerImage(image, {25, 25}, 2.0);
}

}  // namespace

std::vector<std::string> ZephalMobileBundle::languages() { return {"en", "vi"}; }

std::vector<std::string> ZephalMobileBundle::imageNames() {
    return {ZEPHAL_IMAGE_DEVICE_REGISTER_SUCCESS, ZEPHAL_IMAGE_ALERT_ICON, ZEPHAL_IMAGE_BACK_ARROW, ZEPHAL_IMAGE_SETTINGS,
            ZEPHAL_IMAGE_ABOUT};
}

void ZephalMobileBundle::registerResources() {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    if (!r.coreRegistered) {
        registerCore();
        r.coreRegistered = true;
    }
    std::vector<Registration> due;
    due.swap(r.pending);
    auto bundle = sdkBundle();
    for (const auto& registration : due)
        if (registration) registration(bundle);
}

void ZephalMobileBundle::addRegistration(Registration registration) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    if (!r.coreRegistered) {
        r.pending.push_back(std::move(registration));
        return;
    }
    if (registration) registration(sdkBundle());
}

}  // namespace zephal
