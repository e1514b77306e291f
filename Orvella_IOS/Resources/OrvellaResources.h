#pragma once

#include <functional>

namespace orvella {

// The app's resources in its main bundle: the fonts "FS-Magistral-Bold", "FS-Magistral-Medium"
// and "FS-Magistral" and the image assets; the nibs and storyboards come from the layers above,
// which install them as registrations (the UI kit its nibs, the app's wiring the screens'
// storyboards and nibs). This layer knows nothing above it: whoever first needs a font, an
// image or a nib calls registerResources(), and everything is in the bundle once per process.
class OrvellaResources {
public:
    using Registration = std::function<void()>;

    static constexpr const char* kFontBold = "FS-Magistral-Bold";
    static constexpr const char* kFontMedium = "FS-Magistral-Medium";
    static constexpr const char* kFontRegular = "FS-Magistral";

    // Registers the fonts and images once, then runs every installed registration that has not
    // run yet. Thread-safe; a caller returns once everything installed so far is registered.
    static void registerResources();
    // Installs a registration of further resources. It runs once: at once when the resources
    // are registered already, else with them. Registrations are process resources: they last as
    // long as the process.
    static void addRegistration(Registration registration);
};

}  // namespace orvella
