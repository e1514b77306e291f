#include "platform/notify/AppConfiguration.h"

#include <mutex>

#include "platform/foundation/Settings.h"
#include "platform/foundation/SharedState.h"

namespace platform::notify {

namespace {
std::mutex gMutex;
std::shared_ptr<AppConfiguration> gDefault;

void ensureRegistered() {
    static const bool registered = [] {
        foundation::SharedState::registerReset("platform.notify.AppConfiguration", [] {
            std::lock_guard lock(gMutex);
            gDefault.reset();
        });
        return true;
    }();
    (void)registered;
}
}  // namespace

std::shared_ptr<AppConfiguration> AppConfiguration::defaultConfiguration() {
    ensureRegistered();
    std::lock_guard lock(gMutex);
    return gDefault;
}

void AppConfiguration::configure() {
    ensureRegistered();
    foundation::Value options = foundation::Settings::shared().get("notify");
    std::lock_guard lock(gMutex);
    if (!gDefault) gDefault = std::make_shared<AppConfiguration>(std::move(options));
}

}  // namespace platform::notify
