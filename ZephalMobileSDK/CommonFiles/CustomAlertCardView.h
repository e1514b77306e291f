#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ZephalMobileSDK/CommonFiles/HNCustomViewFromXib.h"

namespace zephal {

// What the SDK's two nib-backed alert views share: a rounded card with an icon, a message and
// an OK button titled with the localised "ZEPHAL_COMMON_OK". The nib connects the outlets.
//
// The session object shows the alert views without knowing their classes: each is made by the
// maker registered under its class name ("CustomAlertview", "CustomAlertviewTQW"), which the
// SDK's resource bundle registers with the nibs.
class CustomAlertCardView : public HNCustomViewFromXib {
public:
    using HNCustomViewFromXib::HNCustomViewFromXib;
    using Maker = std::function<std::shared_ptr<CustomAlertCardView>()>;

    static void registerCard(const std::string& className, Maker maker);
    // A new view of the class; null when no maker is registered under the name.
    static std::shared_ptr<CustomAlertCardView> makeCard(const std::string& className);

    std::shared_ptr<platform::ui::ImageView> imageViewAlert() const { return imageViewAlert_.lock(); }
    std::shared_ptr<platform::ui::Label> labelMessage() const { return labelMessage_.lock(); }
    std::shared_ptr<platform::ui::Button> buttonOkAlert() const { return buttonOkAlert_.lock(); }
    // Outlets, connected by the nib.
    void setImageViewAlert(const std::shared_ptr<platform::ui::ImageView>& v) { imageViewAlert_ = v; }
    void setLabelMessage(const std::shared_ptr<platform::ui::Label>& v) { labelMessage_ = v; }
    void setButtonOkAlert(const std::shared_ptr<platform::ui::Button>& v) { buttonOkAlert_ = v; }

    // The object the card was shown for (the screen whose OK target it is), held weakly.
    platform::foundation::ObjectRef owner() const { return owner_.lock(); }
    void setOwner(const platform::foundation::ObjectRef& owner) { owner_ = owner; }
    // Taken down: off the window, and one still on its way there stays off it.
    bool isWithdrawn() const { return withdrawn_; }
    void withdraw() {
        withdrawn_ = true;
        removeFromSuperview();
    }

protected:
    // Rounds the card and titles the OK button; the alert views add their icon.
    void setUpCard();

private:
    std::weak_ptr<platform::ui::ImageView> imageViewAlert_;
    std::weak_ptr<platform::ui::Label> labelMessage_;
    std::weak_ptr<platform::ui::Button> buttonOkAlert_;
    std::weak_ptr<platform::foundation::Object> owner_;
    bool withdrawn_ = false;
};

}  // namespace zephal
