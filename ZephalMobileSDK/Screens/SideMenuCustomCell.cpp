/*
 * Builds the side-menu row in code, registers it under the nib name "SideMenuCustomCell", and
 * colours it from the branding levels when it wakes. The registered factory creates the cell and
 * its subviews, adds them to the content view, and hands each one to the cell through its setters.
 * When awakeFromNib runs, setBrandableAssets reads them back through the getters and colours them.
 * The cell keeps only weak references to these views, so they resolve only while the content view
 * still holds them.
 */
#include "ZephalMobileSDK/Screens/SideMenuCustomCell.h"

#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
using L = ZephalNibLayout;

void SideMenuCustomCell::awakeFromNib() {
    // The base class wakes first, and then the branding colours are laid over whatever the nib
    // set.
    TableViewCell::awakeFromNib();
    setBrandableAssets();
}

// Each view is coloured only if its weak reference still resolves; a missing one is skipped
// without error. The icon and the counter label are not touched, so they keep the look the nib
// gave them.
void SideMenuCustomCell::setBrandableAssets() {
    if (auto title = labelSideMenuTitle()) title->setTextColor(ZephalBrandingLevels::getLevelColor(5));
    if (auto bottom = labelBottomBar()) bottom->setBackgroundColor(ZephalBrandingLevels::getLevelColor(6));
    if (auto top = labelTopBar()) top->setBackgroundColor(ZephalBrandingLevels::getLevelColor(6));
    if (auto badge = notificationBackgroundView()) badge->setBackgroundColor(ZephalBrandingLevels::getLevelColor(8));
}

// A dark row of 375 x 56: a bar along the top and the bottom, the icon, the title, and a round
// counter on the right.
void SideMenuCustomCell::registerNib(const std::shared_ptr<Bundle>& bundle) {
    bundle->registerNib("SideMenuCustomCell", [](const platform::foundation::ObjectRef&)
                                                  -> std::vector<platform::foundation::ObjectRef> {
        // The cell is the factory's only top-level object. Its class name is passed along with it
        // so the row is known by the same name it is registered under.
        auto cell = std::make_shared<SideMenuCustomCell>(Rect(0, 0, L::kScreenWidth, 56), "SideMenuCustomCell");
        cell->setBackgroundColor(Color::rgb255(0x2F, 0x2F, 0x2F));
        auto content = cell->contentView();
        // A one-point-high label with empty text serves as the top bar. Its visible colour is the
        // background that setBrandableAssets gives it.
        auto top = L::label(Rect(0, 0, L::kScreenWidth, 1), "", Font::systemFont(1), L::textColor(), TextAlignment::Natural);
        auto icon = std::make_shared<ImageView>(Rect(16, 14, 28, 28));
        icon->setContentMode(ContentMode::ScaleAspectFit);
        auto title = L::label(Rect(60, 0, 240, 56), "", Font::systemFont(16), Color::whiteColor(), TextAlignment::Natural);
        // At 24 points high, the corner radius of 12 is half the height, which turns the
        // 28-point-wide badge into a pill.
        auto badge = std::make_shared<View>(Rect(315, 16, 28, 24));
        badge->layer().cornerRadius = 12;
        // Clipping keeps the counter label inside the rounded corners.
        badge->setClipsToBounds(true);
        // The counter fills the whole badge, and its text is centred in both directions.
        auto counter = L::label(Rect(0, 0, 28, 24), "", Font::boldSystemFont(12), Color::black(), TextAlignment::Center);
        badge->addSubview(counter);
        // Placed at y 55, the bottom bar takes the last one-point row of the 56-point-high cell.
        auto bottom = L::label(Rect(0, 55, L::kScreenWidth, 1), "", Font::systemFont(1), L::textColor(), TextAlignment::Natural);
        // Subviews are added in this order, so each later view draws above the earlier ones.
        for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{top, icon, title, badge, bottom})
            content->addSubview(v);
        // The setters store weak references only. It is the content view's subview list that keeps
        // these views alive after the factory returns.
        cell->setLabelTopBar(top);
        cell->setImageviewSideMenuIcon(icon);
        cell->setLabelSideMenuTitle(title);
        cell->setNotificationBackgroundView(badge);
        cell->setNotificationCounterLabel(counter);
        cell->setLabelBottomBar(bottom);
        return {cell};
    });
}

}  // namespace zephal
