/*
 * Builds and fills the one-time-code entry card. registerNib records a loader that lays out a 315
 * x 250 card and, when the owner passed in is a GetOTPOnAuthenticationView, gives it weak
 * references to the labels, the field and the buttons it made. setUp clips the view and calls
 * localizeViews, which writes the SDK's texts into the placeholder and the three button titles
 * through those references. The owner holds only weak references, so the card returned by the
 * loader must be kept by its caller; otherwise every getter yields null and localizeViews changes
 * nothing.
 */
#include "ZephalMobileSDK/Screens/GetOTPOnAuthenticationView.h"

#include "platform/ui/Text.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
using L = ZephalNibLayout;

// Clipping keeps anything laid out past the card's 315 x 250 bounds from drawing outside it.
void GetOTPOnAuthenticationView::setUp() {
    setClipsToBounds(true);
    localizeViews();
}

// Looks up each text by its language key in the shared SDK instance. Title and detail are not
// touched, so they keep the loader's fixed English texts.
void GetOTPOnAuthenticationView::localizeViews() {
    auto session = ZephalSDKSingleton::sharedInstance();
    // Each getter locks a weak reference, so a view that was never wired or has been released is
    // skipped rather than dereferenced.
    if (auto field = textField_otpNumber())
        field->setPlaceholder(session->getStringValueFromLanguageKey("ZEPHAL_LOGIN_PAGE_INPUT_OTP_PLACEHOLDER"));
    // Only Cancel is uppercased; Done and Resend show their texts as returned.
    if (auto cancel = button_Cancel())
        cancel->setTitle(Text::uppercase(session->getStringValueFromLanguageKey("ZEPHAL_COMMON_CANCEL")), ControlStateNormal);
    if (auto done = button_Done())
        done->setTitle(session->getStringValueFromLanguageKey("ZEPHAL_COMMON_DONE"), ControlStateNormal);
    if (auto resend = button_ResendOTP())
        resend->setTitle(session->getStringValueFromLanguageKey("ZEPHAL_LOGIN_PAGE_BTN_LABEL_OTP_RESEND"), ControlStateNormal);
}

// A dialog card of 315 x 250: title and detail on top, the code field, the Resend link, and
// Cancel and Done side by side along the bottom.
void GetOTPOnAuthenticationView::registerNib(const std::shared_ptr<Bundle>& bundle) {
    // The loader runs once for each load of the nib and returns the card as the only top-level
    // object.
    bundle->registerNib("GetOTPOnAuthenticationView", [](const platform::foundation::ObjectRef& ownerRef)
                                                          -> std::vector<platform::foundation::ObjectRef> {
        auto card = std::make_shared<View>(Rect(0, 0, 315, 250));
        card->setBackgroundColor(Color::whiteColor());
        auto title = L::label(Rect(16, 20, 283, 22), "VERIFICATION", Font::boldSystemFont(17), L::textColor(),
                              TextAlignment::Center);
        auto detail = L::label(Rect(16, 48, 283, 40), "Enter the one-time code that was sent to you.",
                               Font::systemFont(14), L::secondaryTextColor(), TextAlignment::Center, 2);
        // The number pad limits entry to digits; the placeholder stays empty until localizeViews
        // fills it.
        auto field = L::textField(Rect(16, 100, 283, 44), "", KeyboardType::NumberPad);
        field->setTextAlignment(TextAlignment::Center);
        // The title is left empty here and set by localizeViews, as are Cancel's and Done's.
        auto resend = L::button(Rect(16, 150, 283, 30), "", Color::systemBlue(), std::nullopt, Font::systemFont(14));
        auto separator = L::line(Rect(0, 194, 315, 1), L::lineColor());
        // Cancel (0 to 157), the 1-point divider (157 to 158) and Done (158 to 315) exactly span
        // the card's 315-point width under the separator at y = 194.
        auto cancel = L::button(Rect(0, 195, 157, 55), "", L::secondaryTextColor(), std::nullopt, Font::boldSystemFont(16));
        auto divider = L::line(Rect(157, 195, 1, 55), L::lineColor());
        auto done = L::button(Rect(158, 195, 157, 55), "", Color::systemBlue(), std::nullopt, Font::boldSystemFont(16));
        // Views added later draw on top; none of these overlap, so the order only fixes their
        // order among the subviews.
        for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
                 title, detail, field, resend, separator, cancel, divider, done})
            card->addSubview(v);
        // Wiring is skipped when the owner is missing or of another type; the card is still built
        // and returned.
        if (auto owner = std::dynamic_pointer_cast<GetOTPOnAuthenticationView>(ownerRef)) {
            owner->setLabel_Title(title);
            owner->setLabel_Detail(detail);
            owner->setTextField_otpNumber(field);
            owner->setButton_Cancel(cancel);
            owner->setButton_Done(done);
            owner->setButton_ResendOTP(resend);
        }
        return {card};
    });
}

}  // namespace zephal
