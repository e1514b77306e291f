#include "Orvella_IOS/Resources/OrvellaResources.h"

#include <mutex>

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Font.h"

namespace orvella {

void OrvellaResources::registerResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* font : {EnumConstant::kFontBold, EnumConstant::kFontMedium, EnumConstant::kFontRegular})
            platform::ui::Font::registerFont(font);
        auto bundle = platform::ui::Bundle::main();
        struct Asset {
            const char* name;
            double width, height;
        };
        for (const Asset& a : {Asset{"ic_close_24", 24, 24}, Asset{"ic_eye_on", 24, 24}, Asset{"ic_eye_off", 24, 24},
                               Asset{"ic_check_on", 24, 24}, Asset{"ic_check_off", 24, 24}, Asset{"ic_menu", 24, 24},
                               Asset{"ic_arrowhead_right", 24, 24}, Asset{"ic_change_password", 24, 24},
                               Asset{"ic_register_off", 24, 24}, Asset{"ic_logout", 24, 24}, Asset{"avatar", 64, 64},
                               Asset{"img_logo_tarnwell", 40, 40}})
            bundle->registerImage(a.name, platform::ui::Size{a.width, a.height}, 3.0);
        registerKitNibs();
        registerScreens();
    });
}

}  // namespace orvella
