#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"

#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"

namespace zephal {

// The view that confirms a successful device registration (nib "CustomAlertviewTQW"): the
// success icon in branding level 1, a message and an OK button wired by whoever shows it.
class CustomAlertviewTQW : public CustomAlertCardView {
public:
    using CustomAlertCardView::CustomAlertCardView;
    std::string className() const override { return "CustomAlertviewTQW"; }

    static std::shared_ptr<CustomAlertviewTQW> init() { return make<CustomAlertviewTQW>(); }

    // Registers the nib "CustomAlertviewTQW" in the bundle.
    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

protected:
    void setUp() override;
};

}  // namespace zephal
