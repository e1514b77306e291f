/*
 * Builds the app's shared colours, fonts and images. Each colour and image lives in a
 * function-local static, so it is made on its first call and the same value is returned from then
 * on. Every font and image lookup first calls OrvellaResources::registerResources, so the bundled
 * resources are in place before the platform looks them up by name.
 */
#include "Orvella_IOS/Screens/Kit/EnumConstant.h"

#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "Orvella_IOS/Screens/Kit/ColorExtension.h"

namespace orvella {

using platform::ui::Color;
using platform::ui::Image;

// The language guarantees that each such static is initialised once, even when the first calls
// come from several threads.
const Color& EnumConstant::redColor() { static const Color c = ColorExtension::colorWithHex("#DA303B"); return c; }
const Color& EnumConstant::whiteColor() { static const Color c = ColorExtension::colorWithHex("#ffffff"); return c; }
const Color& EnumConstant::fieldBackgroundColor() { static const Color c = ColorExtension::colorWithHex("#F6F9FC"); return c; }
const Color& EnumConstant::lightGrayColor() { static const Color c = ColorExtension::colorWithHex("#E4E6EC"); return c; }
const Color& EnumConstant::grayColor() { static const Color c = ColorExtension::colorWithHex("#B6BDCF"); return c; }
const Color& EnumConstant::darkColor() { static const Color c = ColorExtension::colorWithHex("#242B43"); return c; }
// dimColor and toastColor are darkColor's hex with its alpha replaced, by 0.3 and 0.8.
const Color& EnumConstant::dimColor() { static const Color c = ColorExtension::colorWithHex("#242B43").withAlpha(0.3); return c; }
const Color& EnumConstant::toastColor() { static const Color c = ColorExtension::colorWithHex("#242B43").withAlpha(0.8); return c; }

// Not cached: a Font is built on every call, so each caller can ask for its own size.
platform::ui::Font EnumConstant::font(const char* name, double size) {
    OrvellaResources::registerResources();
    return platform::ui::Font::namedOrSystem(name, size);
}

namespace {
// Shared by every image getter below. Whatever Image::named returns for a name, including a failed
// lookup, is kept by that getter's static for good.
std::shared_ptr<Image> asset(const char* name) {
    OrvellaResources::registerResources();
    return Image::named(name);
}
}  // namespace

// The getters return copies of the shared_ptr, so every caller shares the one image object.
std::shared_ptr<Image> EnumConstant::icClose24() { static const auto i = asset("ic_close_24"); return i; }
std::shared_ptr<Image> EnumConstant::icEyeOn() { static const auto i = asset("ic_eye_on"); return i; }
std::shared_ptr<Image> EnumConstant::icEyeOff() { static const auto i = asset("ic_eye_off"); return i; }
std::shared_ptr<Image> EnumConstant::icCheckOn() { static const auto i = asset("ic_check_on"); return i; }
std::shared_ptr<Image> EnumConstant::icCheckOff() { static const auto i = asset("ic_check_off"); return i; }
std::shared_ptr<Image> EnumConstant::icMenu() { static const auto i = asset("ic_menu"); return i; }
std::shared_ptr<Image> EnumConstant::icBack() { static const auto i = asset("ic_back"); return i; }
std::shared_ptr<Image> EnumConstant::icArrowheadRight() { static const auto i = asset("ic_arrowhead_right"); return i; }
std::shared_ptr<Image> EnumConstant::icChangePassword() { static const auto i = asset("ic_change_password"); return i; }
std::shared_ptr<Image> EnumConstant::icRegisterOff() { static const auto i = asset("ic_register_off"); return i; }
std::shared_ptr<Image> EnumConstant::icLogout() { static const auto i = asset("ic_logout"); return i; }
std::shared_ptr<Image> EnumConstant::imgLogoTarnwell() { static const auto i = asset("img_logo_tarnwell"); return i; }

const std::vector<EnumConstant::Menu>& EnumConstant::allMenuCases() {
    // Listed in the enum's value order, 0 to 3, so a case's position in this list equals its
    // value.
    static const std::vector<Menu> cases{Menu::info, Menu::changePassword, Menu::cancelRegister, Menu::logout};
    return cases;
}

}  // namespace orvella
