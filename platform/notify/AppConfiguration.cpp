/*
 * Keeps the process-wide default configuration behind one mutex: configure() installs one built
 * from the "notify" settings only while none exists, setDefaultConfiguration() replaces or clears
 * it, and defaultConfiguration() returns a shared pointer to it.
 */
#include "platform/notify/AppConfiguration.h"

#include <mutex>

#include "platform/foundation/Settings.h"

namespace platform::notify {

namespace {
std::mutex configurationMutex;
std::shared_ptr<AppConfiguration> gDefault;

}  // namespace

std::shared_ptr<AppConfiguration> AppConfiguration::defaultConfiguration() {
    std::lock_guard lock(configurationMutex);
    return gDefault;
}

void AppConfiguration::configure() {
    // The settings are read before the lock is taken; when a default already exists, the value
    // read is dropped.
    foundation::Value options = foundation::Settings::shared().get("notify");
    std::lock_guard lock(configurationMutex);
    if (!gDefault) gDefault = std::make_shared<AppConfiguration>(std::move(options));
}

void AppConfiguration::setDefaultConfiguration(std::shared_ptr<AppConfiguration> configuration) {
    std::lock_guard lock(configurationMutex);
    gDefault = std::move(configuration);
}

}  // namespace platform::notify
