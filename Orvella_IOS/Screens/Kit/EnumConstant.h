#pragma once

#include <memory>
#include <vector>

#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace orvella {

// The app's palette, fonts and images. Each colour and image is made once, on first use.
class EnumConstant {
public:
    // The side menu's rows, in their order.
    enum class Menu { info = 0, changePassword = 1, cancelRegister = 2, logout = 3 };
    // Every case, in order.
    static const std::vector<Menu>& allMenuCases();

    static const platform::ui::Color& redColor();              // "#DA303B"
    static const platform::ui::Color& whiteColor();            // "#ffffff"
    static const platform::ui::Color& fieldBackgroundColor();  // "#F6F9FC"
    static const platform::ui::Color& lightGrayColor();        // "#E4E6EC"
    static const platform::ui::Color& grayColor();             // "#B6BDCF"
    static const platform::ui::Color& darkColor();             // "#242B43"
    static const platform::ui::Color& dimColor();              // "#242B43" at alpha 0.3
    static const platform::ui::Color& toastColor();            // "#242B43" at alpha 0.8

    // The app's fonts, as its resources register them.
    static constexpr const char* kFontBold = OrvellaResources::kFontBold;             // "FS-Magistral-Bold"
    static constexpr const char* kFontMedium = OrvellaResources::kFontMedium;         // "FS-Magistral-Medium"
    static constexpr const char* kFontRegular = OrvellaResources::kFontRegular;       // "FS-Magistral"
    // The font by name at the size, or the system font of that size when it is missing.
    static platform::ui::Font font(const char* name, double size);

    static std::shared_ptr<platform::ui::Image> icClose24();         // clear button of OVTextField
    static std::shared_ptr<platform::ui::Image> icEyeOn();           // eye button while hidden
    static std::shared_ptr<platform::ui::Image> icEyeOff();          // eye button while shown
    static std::shared_ptr<platform::ui::Image> icCheckOn();
    static std::shared_ptr<platform::ui::Image> icCheckOff();
    static std::shared_ptr<platform::ui::Image> icMenu();
    static std::shared_ptr<platform::ui::Image> icBack();            // the password screens' back button
    static std::shared_ptr<platform::ui::Image> icArrowheadRight();
    static std::shared_ptr<platform::ui::Image> icChangePassword();
    static std::shared_ptr<platform::ui::Image> icRegisterOff();
    static std::shared_ptr<platform::ui::Image> icLogout();
    static std::shared_ptr<platform::ui::Image> imgLogoTarnwell();   // logo of OVSwitchboardView
};

}  // namespace orvella
