#include "Orvella_IOS/Resources/OrvellaResources.h"

#include <mutex>
#include <vector>

#include "platform/ui/Bundle.h"
#include "platform/ui/Font.h"

namespace orvella {

namespace {

// One recursive lock over registering and running the registrations: a registration may use
// the resources (a nib factory asks for a font) without waiting on itself.
struct Registrations {
    std::recursive_mutex mutex;
    bool coreRegistered = false;
    std::vector<OrvellaResources::Registration> pending;
};

// Built on first use, so that a registration installed while the library loads finds it.
Registrations& registrations() {
    static auto* r = new Registrations();
    return *r;
}

void registerFontsAndImages() {
    for (const char* font : {OrvellaResources::kFontBold, OrvellaResources::kFontMedium, OrvellaResources::kFontRegular})
        platform::ui::Font::registerFont(font);
    auto bundle = platform::ui::Bundle::main();
    struct Asset {
        const char* name;
        double width, height;
    };
    for (const Asset& a : {Asset{"ic_close_24", 24, 24}, Asset{"ic_eye_on", 24, 24}, Asset{"ic_eye_off", 24, 24},
                           Asset{"ic_check_on", 24, 24}, Asset{"ic_check_off", 24, 24}, Asset{"ic_menu", 24, 24}, Asset{"ic_back", 24, 24},
                           Asset{"ic_arrowhead_right", 24, 24}, Asset{"ic_change_password", 24, 24},
                           Asset{"ic_register_off", 24, 24}, Asset{"ic_logout", 24, 24}, Asset{"avatar", 64, 64},
                           Asset{"img_logo_tarnwell", 40, 40}})
        bundle->registerImage(a.name, platform::ui::Size{a.width, a.height}, 3.0);
}

}  // namespace

void OrvellaResources::registerResources() {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    if (!r.coreRegistered) {
        registerFontsAndImages();
        r.coreRegistered = true;
    }
    std::vector<Registration> due;
    due.swap(r.pending);
    for (const auto& registration : due)
        if (registration) registration();
}

void OrvellaResources::addRegistration(Registration registration) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    if (!r.coreRegistered) {
        r.pending.push_back(std::move(registration));
        return;
    }
    if (registration) registration();
}

}  // namespace orvella
