/*
 * Builds and dresses one button in a row of icon-over-title buttons. initWithDocumentType places
 * the button by its index within the bar's frame, then calls makeButton. makeButton picks the
 * title by document type and index, loads the matching icon from the SDK's bundle, and sets the
 * insets that stack the icon above the title.
 */
#include "ZephalMobileSDK/Screens/ZephalTabBarButtonsView.h"

#include "platform/ui/Image.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

using namespace platform::ui;

namespace {
// Buttons are spaced kStep apart but are kWidth wide, so the group margin is worked out from kStep
// alone.
constexpr double kStep = 50;
constexpr double kWidth = 70;
constexpr double kHeight = 50;
}  // namespace

std::shared_ptr<ZephalTabBarButtonsView> ZephalTabBarButtonsView::initWithDocumentType(long buttonCount, Rect frame,
                                                                                       long buttonIndex,
                                                                                       const std::string& docType) {
    // The margin centres the row. For a 320-point bar with 2 buttons it is (320 - 2*50)/2 = 110,
    // so button 0 sits at x = 110 and button 1 at x = 160.
    const double margin = (frame.width() - static_cast<double>(buttonCount) * kStep) / 2;
    auto button = std::make_shared<ZephalTabBarButtonsView>(
        Rect(static_cast<double>(buttonIndex) * kStep + margin, 0, kWidth, kHeight));
    button->makeButton(button, buttonCount, buttonIndex, docType, "yes");
    return button;
}

void ZephalTabBarButtonsView::makeButton(const std::shared_ptr<Button>& button, long, long buttonIndex,
                                         const std::string& docType, const std::string&) {
    if (!button) return;
    auto session = ZephalSDKSingleton::sharedInstance();
    if (docType == "Login") {
        settingsTitle_ = session->getStringValueFromLanguageKey("ZEPHAL_MENU_SETTINGS");
        aboutTitle_ = session->getStringValueFromLanguageKey("ZEPHAL_MAIN_MENU_ABOUT");
        arrloginTabsTitles_ = {settingsTitle_, aboutTitle_};
    }
    // A negative index, or one past the titles, gives an empty title instead of reading out of
    // range.
    const std::string title =
        buttonIndex >= 0 && static_cast<std::size_t>(buttonIndex) < arrloginTabsTitles_.size() ? arrloginTabsTitles_[buttonIndex] : "";

    std::shared_ptr<Image> icon;
    if (title == settingsTitle_) icon = Image::named(session->getAbsolutePath(ZEPHAL_IMAGE_SETTINGS));
    else if (title == aboutTitle_) icon = Image::named(session->getAbsolutePath(ZEPHAL_IMAGE_ABOUT));
    if (icon) icon = icon->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate);
    button->setImage(icon, ControlStateNormal);
    button->setTintColor(Color::black());
    button->setClipsToBounds(false);
    button->setBackgroundColor(Color::clear());
    button->setTitle(title, ControlStateNormal);
    button->titleLabel()->setFont(Font::systemFont(10));
    button->setTitleColor(Color::black(), ControlStateNormal);
    button->setTag(buttonIndex);

    // The icon above the title.
    const Size iconSize = icon ? icon->size() : Size{0, 0};
    // The title moves left by the icon's width and down by the icon's height plus 4 points. The
    // icon then moves up by the title's line height plus 4, and its right inset grows by the
    // title's width, which turns their side-by-side layout into a column.
    button->setTitleEdgeInsets(EdgeInsets{0, -iconSize.width, -(iconSize.height + 4), 0});
    const Font& font = button->titleLabel()->font();
    const double titleWidth = font.widthOfText(title);
    const double titleHeight = font.lineHeight();
    button->setImageEdgeInsets(EdgeInsets{-(titleHeight + 4), 0, -8, -titleWidth});
}

}  // namespace zephal
