#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"

namespace zephal {

// A button of a bar of icon-and-title buttons, 70 x 50 points, standing 50 points from its
// neighbours and centred as a group in the bar. For the document type "Login" the titles are
// the SDK's "ZEPHAL_MENU_SETTINGS" and "ZEPHAL_MAIN_MENU_ABOUT", with the bundle images
// "settings_icon.png" and "about_icon.png" above them; an index past the titles gives an empty
// title. Black, system font 10, tag = index.
class ZephalTabBarButtonsView : public platform::ui::Button {
public:
    using Button::Button;
    std::string className() const override { return "ZephalTabBarButtonsView"; }

    // The button `buttonIndex` of a bar of `buttonCount` buttons in `frame` (the whole bar).
    static std::shared_ptr<ZephalTabBarButtonsView> initWithDocumentType(long buttonCount, platform::ui::Rect frame,
                                                                         long buttonIndex, const std::string& docType);
    // Dresses the button: title, icon, colours, insets and tag. The application text is not used.
    void makeButton(const std::shared_ptr<platform::ui::Button>& button, long buttonCounts, long buttonIndex,
                    const std::string& docType, const std::string& application);

    const platform::foundation::Value& arr_Common() const { return arr_Common_; }
    void setArr_Common(platform::foundation::Value v) { arr_Common_ = std::move(v); }
    bool isFormfields() const { return isFormfields_; }
    void setIsFormfields(bool v) { isFormfields_ = v; }
    const std::string& taskType() const { return taskType_; }
    void setTaskType(std::string v) { taskType_ = std::move(v); }

private:
    std::vector<std::string> arrloginTabsTitles_;
    platform::foundation::Value arr_Common_;
    bool isFormfields_ = false;
    std::string taskType_;
    // The titles the icons are chosen by: set for "Login", empty otherwise.
    std::string settingsTitle_;
    std::string aboutTitle_;
};

}  // namespace zephal
