// The nibs of the SDK's views, as factories: each builds the view tree and connects the
// outlets on its owner; and the makers of the alert views built from them.
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/Resources/ZephalMobileBundle.h"
#include "ZephalMobileSDK/Screens/CustomAlertview.h"
#include "ZephalMobileSDK/Screens/CustomAlertviewTQW.h"

namespace zephal {

using namespace platform::ui;
using platform::foundation::ObjectRef;

namespace {

std::string imagePath(const char* file) { return std::string(ZEPHAL_RESOURCE_BUNDLE_NAME) + ".bundle/" + file; }

// The card both alert views share: icon on top, message, OK button at the bottom.
struct AlertCard {
    std::shared_ptr<View> content;
    std::shared_ptr<ImageView> icon;
    std::shared_ptr<Label> message;
    std::shared_ptr<Button> ok;
};

AlertCard buildAlertCard(const char* iconFile) {
    AlertCard card;
    card.content = std::make_shared<View>(Rect(0, 0, 280, 190));
    card.content->setBackgroundColor(Color::whiteColor());
    card.icon = std::make_shared<ImageView>(Rect(115, 20, 50, 50));
    card.icon->setImage(Image::named(imagePath(iconFile)));
    card.icon->setContentMode(ContentMode::ScaleAspectFit);
    card.message = std::make_shared<Label>(Rect(16, 80, 248, 60));
    card.message->setNumberOfLines(0);
    card.message->setTextAlignment(TextAlignment::Center);
    card.message->setFont(Font::systemFont(15));
    card.ok = Button::withType(Button::Type::System);
    card.ok->setFrame(Rect(0, 146, 280, 44));
    card.ok->setTitle(std::string("OK"), ControlStateNormal);
    card.content->addSubview(card.icon);
    card.content->addSubview(card.message);
    card.content->addSubview(card.ok);
    return card;
}

}  // namespace

void ZephalMobileBundle::registerNibs() {
    auto bundle = Bundle::resourceBundle(ZEPHAL_RESOURCE_BUNDLE_NAME);
    bundle->registerNib("CustomAlertview", [](const ObjectRef& owner) -> std::vector<ObjectRef> {
        auto card = buildAlertCard(ZEPHAL_IMAGE_ALERT_ICON);
        if (auto alert = std::dynamic_pointer_cast<CustomAlertCardView>(owner)) {
            alert->setImageViewAlert(card.icon);
            alert->setLabelMessage(card.message);
            alert->setButtonOkAlert(card.ok);
        }
        return {card.content};
    });
    bundle->registerNib("CustomAlertviewTQW", [](const ObjectRef& owner) -> std::vector<ObjectRef> {
        auto card = buildAlertCard(ZEPHAL_IMAGE_DEVICE_REGISTER_SUCCESS);
        if (auto alert = std::dynamic_pointer_cast<CustomAlertCardView>(owner)) {
            alert->setImageViewAlert(card.icon);
            alert->setLabelMessage(card.message);
            alert->setButtonOkAlert(card.ok);
        }
        return {card.content};
    });
    // The alert views built from these nibs, for the session object to show.
    CustomAlertCardView::registerCard("CustomAlertview", [] { return CustomAlertview::init(); });
    CustomAlertCardView::registerCard("CustomAlertviewTQW", [] { return CustomAlertviewTQW::init(); });
}

}  // namespace zephal
