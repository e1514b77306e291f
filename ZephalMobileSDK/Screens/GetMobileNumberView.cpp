/*
 * Builds the mobile-number entry card in code and sets up the view that owns it. The nib closure
 * wires five weak outlets when the owner is a GetMobileNumberView. setUp then rounds and clips the
 * view and fills each outlet's text from the host's main bundle, so the outlets need to be wired
 * before it runs.
 */
#include "ZephalMobileSDK/Screens/GetMobileNumberView.h"

#include "platform/ui/Text.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
using L = ZephalNibLayout;

namespace {
// The host application's text of the key (the key itself when the host has none).
std::string hostText(const std::string& key) { return Bundle::main()->localizedString(key, ""); }
}  // namespace

// The corners are set first, then the texts. An outlet that is not wired when this runs keeps an
// empty text, because localizeViews skips it.
void GetMobileNumberView::setUp() {
    layer().cornerRadius = 5;
    setClipsToBounds(true);
    localizeViews();
}

// Each outlet is checked on its own, so a missing one is skipped without stopping the rest. The
// title and both buttons are upper-cased after lookup, so a host with no such key shows the key
// itself in capitals.
void GetMobileNumberView::localizeViews() {
    if (auto title = label_Title())
        title->setText(Text::uppercase(hostText("ZEPHAL_VIEWER_AUTHERIZED_SIGNING_IN_PROGRESS_MESSAGE_TITLE")));
    if (auto detail = label_Detail()) detail->setText(hostText("ZEPHAL_LOGIN_PAGE_INPUT_MOBILE_NUMBER_NOTE"));
    if (auto field = textField_mobileNumber())
        field->setPlaceholder(hostText("ZEPHAL_DIALOG_EDIT_SIGNATURE_FIELD_SETTING_MOBILE_NUMBER_REQUIRED_ERROR_MSG"));
    if (auto cancel = button_Cancel())
        cancel->setTitle(Text::uppercase(hostText("ZEPHAL_COMMON_CANCEL")), ControlStateNormal);
    // The Done button shows the text of the ZEPHAL_COMMON_NEXT key.
    if (auto done = button_Done()) done->setTitle(Text::uppercase(hostText("ZEPHAL_COMMON_NEXT")), ControlStateNormal);
}

// A dialog card of 315 x 230: title and detail on top, the number field, and Cancel and Done
// side by side along the bottom.
void GetMobileNumberView::registerNib(const std::shared_ptr<Bundle>& bundle) {
    bundle->registerNib("GetMobileNumberView", [](const platform::foundation::ObjectRef& ownerRef)
                                                   -> std::vector<platform::foundation::ObjectRef> {
        // All frames below are placed within this 315 x 230 card; each label and the field keep 16
        // points on either side (16 + 283 = 299).
        auto card = std::make_shared<View>(Rect(0, 0, 315, 230));
        card->setBackgroundColor(Color::whiteColor());
        auto title = L::label(Rect(16, 20, 283, 22), "", Font::boldSystemFont(17), L::textColor(), TextAlignment::Center);
        auto detail = L::label(Rect(16, 48, 283, 40), "", Font::systemFont(14), L::secondaryTextColor(),
                               TextAlignment::Center, 2);
        // The phone pad keyboard offers digits only.
        auto field = L::textField(Rect(16, 100, 283, 44), "", KeyboardType::PhonePad);
        // The separator sits at y = 174, and the buttons fill the rest of the card, from 175 to
        // 230 (175 + 55).
        auto separator = L::line(Rect(0, 174, 315, 1), L::lineColor());
        // Cancel covers x 0 to 157, the one-point divider sits at 157, and Done covers 158 to 315,
        // so the three together span the full width.
        auto cancel = L::button(Rect(0, 175, 157, 55), "", L::secondaryTextColor(), std::nullopt, Font::boldSystemFont(16));
        auto divider = L::line(Rect(157, 175, 1, 55), L::lineColor());
        auto done = L::button(Rect(158, 175, 157, 55), "", Color::systemBlue(), std::nullopt, Font::boldSystemFont(16));
        // Subviews are added in this order, so later views are drawn over earlier ones where they
        // overlap.
        for (const std::shared_ptr<View>& v :
             std::initializer_list<std::shared_ptr<View>>{title, detail, field, separator, cancel, divider, done})
            card->addSubview(v);
        // An owner of any other type still gets the view tree, but its outlets stay empty.
        if (auto owner = std::dynamic_pointer_cast<GetMobileNumberView>(ownerRef)) {
            owner->setLabel_Title(title);
            owner->setLabel_Detail(detail);
            owner->setTextField_mobileNumber(field);
            owner->setButton_Cancel(cancel);
            owner->setButton_Done(done);
        }
        // The card is the only top-level object. The outlets are weak, so the controls live only
        // as long as the card keeps them.
        return {card};
    });
}

}  // namespace zephal
