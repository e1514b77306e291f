#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::notify {

// The app-configuration client: the app configures it once at launch, when it has no default
// configuration yet, before it uses the push-messaging client. The configuration is the
// "notify" section of the settings (empty when there is none).
class AppConfiguration {
public:
    // The default configuration, or null before configure().
    static std::shared_ptr<AppConfiguration> defaultConfiguration();
    static bool hasDefaultConfiguration() { return defaultConfiguration() != nullptr; }
    // Creates the default configuration. A second call keeps the first configuration.
    static void configure();
    // Installs the default configuration; null removes it, and configure() then creates one again.
    static void setDefaultConfiguration(std::shared_ptr<AppConfiguration> configuration);

    const foundation::Value& options() const { return options_; }

    explicit AppConfiguration(foundation::Value options) : options_(std::move(options)) {}

private:
    foundation::Value options_;
};

}  // namespace platform::notify
