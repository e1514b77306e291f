#include "Orvella_IOS/Screens/Password/AppUtils.h"

#include "platform/ui/Text.h"

namespace orvella {

AppUtils& AppUtils::shared() {
    static AppUtils* utils = new AppUtils();  // kept for the life of the process
    return *utils;
}

bool AppUtils::isValidPassword(const std::string& text) const {
    return platform::ui::Text::matches(kPasswordPattern, platform::ui::Text::trimBlanksAndTabs(text));
}

}  // namespace orvella
