#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class Bundle;
}  // namespace platform::ui

namespace zephal {

// The SDK's resource bundle "ZephalMobileBundle" inside the host's main bundle: the
// localisation tables (English, the development language, and Vietnamese) and the images,
// registered once per process.
//
// The nibs of the screens and views belong to the screen layer, which this layer does not
// know: it installs a registration (addRegistration) that runs together with the bundle's own
// registration, so whoever first uses the bundle finds the nibs there too.
class ZephalMobileBundle {
public:
    using Registration = std::function<void(const std::shared_ptr<platform::ui::Bundle>& bundle)>;

    // Registers the texts and images once, then runs every installed registration that has not
    // run yet. Thread-safe; later calls only run registrations installed since.
    static void registerResources();
    // Installs a registration of further resources. It runs once: at once when the bundle is
    // already registered, else with the bundle's registration. Registrations are process
    // resources: they last as long as the process.
    static void addRegistration(Registration registration);

    // The default table ("Localizable") of a language ("en", "vi"); empty for others.
    static const std::map<std::string, std::string>& localizableStrings(const std::string& language);
    static std::vector<std::string> languages();
    // The image files of the bundle.
    static std::vector<std::string> imageNames();
};

}  // namespace zephal
