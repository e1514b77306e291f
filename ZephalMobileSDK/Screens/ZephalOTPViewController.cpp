/*
 * Runs the one-time-code step of the SDK's entry flow. On load it asks the service to send codes,
 * provided the device can authenticate by touch id and passcode. The reply's auth type then
 * chooses the next move: the pending list, the QR scanner, or the code panel with one or two
 * fields. Typing groups the characters with dashes, Verify checks that the needed fields hold text
 * (otherwise an error bubble points at the empty one), and it then sends the codes either as the
 * older password or as an otp_info body. A verified reply's tokens go to the session and the
 * pending list is pushed. While a newer opening covers the screen, replies are deferred in
 * whenBack_, and viewDidAppear later restores the reply, the panel, the scanner or a new request,
 * in that order.
 */
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "ZephalMobileSDK/CommonFiles/SessionAccess.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"
#include "ZephalMobileSDK/Screens/ZephalOpenings.h"

namespace zephal {

using namespace platform::ui;
using platform::foundation::DispatchQueue;
using L = ZephalNibLayout;

namespace {

// A missing or non-string value in the user defaults gives "".
std::string stringDefault(const char* key) {
    return ZephalBaseViewController::getDataFromDefaults(key).stringValue().value_or("");
}

// The search resumes after the inserted text, so a replacement that contains `part` is never
// replaced again: replacing "$" with "X$" in "to $." gives "to X$." and then stops.
std::string replacingAll(std::string text, const std::string& part, const std::string& with) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + with.size()))
        text.replace(at, part.size(), with);
    return text;
}

// Every '-' is removed, for example "123-456" becomes "123456", so the grouping dashes that
// textFieldDidChange adds never reach the service.
std::string withoutDashes(const std::string& text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '-'; });
    return out;
}

// The panel's layout (nib): its width, where the first field's container sits with two fields,
// and the height of the block along its bottom edge (Resend, a line, Cancel and Verify).
constexpr double kPanelWidth = 335;
// With two fields, the first container sits at 120, the separator at 170 and the second container
// at 176.
constexpr double kFirstFieldTop = 120;
// 90 = Resend (30) + a 4-point gap + the line (1) + the Cancel and Verify row (55).
constexpr double kBottomBlockHeight = 90;

}  // namespace

// ---- Creation ------------------------------------------------------------------------------------

std::shared_ptr<ZephalOTPViewController> ZephalOTPViewController::fromNib() {
    // The nib must already be registered under kNibName on the session's bundle resource (see
    // registerNib).
    return std::make_shared<ZephalOTPViewController>(kNibName, session()->loadBundleResource());
}

std::shared_ptr<ZephalOTPViewController> ZephalOTPViewController::self() {
    // This only works once the controller is owned by a shared_ptr, as fromNib makes it. It is
    // used to hand the screen out as delegate and target.
    return std::static_pointer_cast<ZephalOTPViewController>(shared_from_this());
}

// The phone screen with the code panel, a white card centred across the screen: the title, the
// note, the first field's container, a line and the second field's container, then along the
// bottom edge Resend (its title on the right), a line, and Cancel and Verify side by side.
void ZephalOTPViewController::registerNib(const std::shared_ptr<Bundle>& bundle) {
    // The nib builder gets its owner as a generic object and returns the root view as the nib's
    // only top-level object.
    bundle->registerNib(kNibName, [](const platform::foundation::ObjectRef& ownerRef) -> std::vector<platform::foundation::ObjectRef> {
        auto root = std::make_shared<View>(Rect(0, 0, L::kScreenWidth, L::kScreenHeight));
        root->setBackgroundColor(L::screenBackground());

        // The panel is centred across the screen at x = (375 - 335) / 2 = 20. It starts hidden and
        // only loadOtpView shows it.
        auto panel = std::make_shared<View>(Rect((L::kScreenWidth - kPanelWidth) / 2, 180, kPanelWidth, kTwoFieldsPanelHeight));
        panel->setBackgroundColor(Color::whiteColor());
        // Clipping means that shrinking the panel to one field cuts off whatever lies below the
        // new height.
        panel->setClipsToBounds(true);
        panel->setHidden(true);
        // This height constraint is kept as an outlet, so resizePanel can keep it equal to the
        // frame.
        auto height = LayoutConstraint::constant(panel, LayoutConstraint::Attribute::Height, kTwoFieldsPanelHeight);
        panel->addConstraint(height);

        auto title = L::label(Rect(16, 14, kPanelWidth - 32, 24), "", Font::boldSystemFont(17), L::textColor(), TextAlignment::Center);
        auto note = L::label(Rect(16, 44, kPanelWidth - 32, 50), "", Font::systemFont(13), L::secondaryTextColor(),
                             TextAlignment::Center, 0);

        // Each field sits in its own container. The container is what update_Tableview_Height
        // moves and loadOtpView hides, and the field's tag tells textFieldDidChange which stored
        // text to update.
        auto makeField = [](double top, long tag) {
            auto container = std::make_shared<View>(Rect(16, top, kPanelWidth - 32, 44));
            auto field = L::textField(Rect(0, 0, kPanelWidth - 32, 44), "", KeyboardType::NumberPad);
            field->setTextAlignment(TextAlignment::Center);
            field->setTag(tag);
            container->addSubview(field);
            return std::make_pair(container, field);
        };
        auto [smsContainer, smsField] = makeField(kFirstFieldTop, kSmsFieldTag);
        // The separator is a 1-point label with a background colour, 50 points below the first
        // field's top, just under its 44-point height.
        auto separator = L::label(Rect(16, kFirstFieldTop + 50, kPanelWidth - 32, 1), "", Font::systemFont(1), L::textColor(),
                                  TextAlignment::Center);
        separator->setBackgroundColor(L::lineColor());
        auto [emailContainer, emailField] = makeField(kFirstFieldTop + 56, kEmailFieldTag);

        // At build time the bottom block's bottom edge is on the two-field panel's bottom;
        // layoutPanelBottom moves it whenever the panel's height changes.
        auto bottom = std::make_shared<View>(Rect(0, kTwoFieldsPanelHeight - kBottomBlockHeight, kPanelWidth, kBottomBlockHeight));
        auto resend = L::button(Rect(0, 0, kPanelWidth, 30), "", Color::systemBlue(), std::nullopt, Font::systemFont(14));
        // The disabled colour greys Resend while the resend timer runs (startTimerLocally disables
        // the button).
        resend->setTitleColor(L::secondaryTextColor(), ControlStateDisabled);
        auto line = L::line(Rect(0, 34, kPanelWidth, 1), L::lineColor());
        // half is 167.5: Cancel takes the left half, a 1-point divider follows, and Verify takes
        // the rest.
        const double half = kPanelWidth / 2;
        auto cancel = L::button(Rect(0, 35, half, 55), "", L::secondaryTextColor(), std::nullopt, Font::boldSystemFont(16));
        auto divider = L::line(Rect(half, 35, 1, 55), L::lineColor());
        auto verify = L::button(Rect(half + 1, 35, half - 1, 55), "", Color::systemBlue(), std::nullopt, Font::boldSystemFont(16));
        for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{resend, line, cancel, divider, verify})
            bottom->addSubview(v);

        for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
                 title, note, smsContainer, separator, emailContainer, bottom})
            panel->addSubview(v);
        root->addSubview(panel);

        // The outlets, delegates and targets are wired only when the owner is this controller; any
        // other owner gets the views unconnected.
        if (auto owner = std::dynamic_pointer_cast<ZephalOTPViewController>(ownerRef)) {
            owner->setView(root);
            owner->setView_Main_Otp(panel);
            owner->setMainOtpView_HeightConstraint(height);
            owner->setLabel_Title(title);
            owner->setLabel_Otp_DescriptionMessage(note);
            owner->setMainView_textField_SmsOtp(smsContainer);
            owner->setTextField_SmsOtp(smsField);
            owner->setLbl_Seprator_Line(separator);
            owner->setMainView_textField_EmailOtp(emailContainer);
            owner->setTextField_EmailOtp(emailField);
            owner->setBtn_ResendOtp(resend);
            owner->setBtn_CancelOtp(cancel);
            owner->setBtn_VerifyOtp(verify);
            smsField->setDelegate(owner);
            emailField->setDelegate(owner);
            resend->addTarget(owner, "otpResendButtonAction:", &ZephalOTPViewController::otpResendButtonAction,
                              ControlEventTouchUpInside);
            cancel->addTarget(owner, "otpCancelButtonAction:", &ZephalOTPViewController::otpCancelButtonAction,
                              ControlEventTouchUpInside);
            verify->addTarget(owner, "otpVerifyButtonAction:", &ZephalOTPViewController::otpVerifyButtonAction,
                              ControlEventTouchUpInside);
        }
        return {root};
    });
}

// ---- Life cycle ----------------------------------------------------------------------------------

void ZephalOTPViewController::viewDidLoad() {
    // initilization runs before the branding, and it already sends the first enrolment request.
    ZephalBaseViewController::viewDidLoad();
    initilization();
    setBrandableAssets();
}

void ZephalOTPViewController::initilization() {
    // Text remembered from an earlier load is dropped, so initalizeAndStartTimer finds nothing to
    // put back.
    smsOtpText_.clear();
    emailOtpText_.clear();
    for (const auto& field : {textField_SmsOtp(), textField_EmailOtp()})
        if (field) field->addTarget(self(), "textFieldDidChange:", &ZephalOTPViewController::textFieldDidChange, ControlEventEditingChanged);
    // The first enrolment.
    otpResendButtonAction(nullptr);
}

// The bar tint is branding level 1, read when the screen loads.
void ZephalOTPViewController::setBrandableAssets() {
    // App-wide: navigation bars the host makes later get it too.
    NavigationBar::appearance().barTintColor = ZephalBrandingLevels::getLevelColor(1);
}

void ZephalOTPViewController::viewWillAppear(bool animated) {
    ZephalBaseViewController::viewWillAppear(animated);
    // The session is told this screen is the one presented now, on each appearance.
    session()->setCurrentPresentController(self());
    // The panel is hidden on every appearance; viewDidAppear, a deferred reply or a new enrolment
    // shows it again.
    if (auto panel = view_Main_Otp()) panel->setHidden(true);
    setNavigationBar();
    if (auto resend = btn_ResendOtp()) {
        // The resend title's left inset follows the device's layout direction: kResendInsetRTL for
        // right-to-left, kResendInset otherwise.
        const double left = session()->isDeviceCurrentStateisRTL(view()) ? kResendInsetRTL : kResendInset;
        resend->setTitleEdgeInsets(EdgeInsets{0, left, 0, 0});
    }
    // The first appearance follows the enrolment that loading started. A later one (an opening
    // of the SDK came back to this screen) would otherwise leave nothing on the screen, as
    // nothing else shows the panel again: it is shown again once the screen is in the window
    // (where its field can take the typing).
    comingBack_ = appearedBefore_ && !enrolmentUnderWay_ && !verificationUnderWay_;
    // This is set after comingBack_ is computed, so the first appearance never counts as a coming
    // back.
    appearedBefore_ = true;
}

void ZephalOTPViewController::viewDidAppear(bool animated) {
    ZephalBaseViewController::viewDidAppear(animated);
    // Only an appearance that viewWillAppear judged a coming back does anything here.
    if (!comingBack_) return;
    comingBack_ = false;
    // The order matters: a deferred reply wins over a shown panel, which wins over a wanted
    // scanner. std::exchange clears each, so it runs once.
    if (auto reply = std::exchange(whenBack_, nullptr)) {
        // A reply that came while a newer opening covered the screen shows now.
        reply();
    } else if (panelLoaded_) {
        hideProgress();
        // The panel that was showing before the screen was covered comes back; loadOtpView also
        // restarts the timer, which initalizeTimer keeps rather than rebuilds.
        loadOtpView();
    } else if (std::exchange(scannerWanted_, false)) {
        // The scanner a newer opening took down comes back, for the QR code sent before.
        hideProgress();
        push_QRScannerController();
    } else if (!presentedViewController()) {
        // With nothing saved and nothing presented over the screen, a new code is requested. With
        // something presented, nothing happens.
        otpResendButtonAction(nullptr);
    }
}

void ZephalOTPViewController::coveredByNewerOpening() {
    // The scanner went down with the screen's other things (the newer opening may need to ask
    // the person something); it comes back with the screen. A code being verified meanwhile is
    // still answered: the scanner is kept until then.
    if (scannerUp_) {
        // A scanner that is still verifying a code is held strongly in scannerKept_ until
        // barcodeReadWithBarcode releases it; otherwise it is only marked as wanted back.
        scannerUp_ = false;
        auto scanner = scanner_.lock();
        if (scanner && scanner->isVerifying()) scannerKept_ = scanner;
        else scannerWanted_ = true;
    }
}

void ZephalOTPViewController::setNavigationBar() {
    // The navigation bar is hidden without animation on each appearance.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void ZephalOTPViewController::viewWillDisappear(bool animated) {
    ZephalBaseViewController::viewWillDisappear(animated);
    // The resend timer stops whenever the screen goes, and it only starts again through
    // loadOtpView.
    if (timerControlClass_) timerControlClass_->stopTimerService();
}

// ---- Enrolment ---------------------------------------------------------------------------------

void ZephalOTPViewController::otpResendButtonAction(ObjectRef) {
    // panelLoaded_ is cleared first, so a coming back during the request does not show the old
    // panel.
    panelLoaded_ = false;
    if (auto panel = view_Main_Otp()) panel->setHidden(true);
    emptyTextFieldAfterErrorFromServer();
    view()->endEditing(true);
    // Without touch id and passcode no code is requested. The card carries kAlertTagReturn, so its
    // OK leads back to the host.
    if (ZephalSDKSingleton::canAuthenticateByTouchIdAndPasscode()) {
        generateOtpApiRequest();
        return;
    }
    hideProgress();
    showCard(Value(sdkText("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_ENROLL_MSG_IOS")), kAlertTagReturn);
}

void ZephalOTPViewController::generateOtpApiRequest() {
    // With no network the alert carries kAlertTagNoNetwork, whose OK also leads back to the host.
    if (!networkConnection()) {
        hideProgress();
        showAlertCustomview(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), kAlertTagNoNetwork);
        return;
    }
    showProgress();
    // While this flag is set, viewWillAppear does not count an appearance as a coming back, so no
    // second request is made.
    enrolmentUnderWay_ = true;
    auto request = std::make_shared<OtpGenerationRequest>();
    request->setDelegate(std::static_pointer_cast<OtpGenerationRequestDelegate>(self()));
    // The user id comes from the defaults and is "" when none is stored.
    request->createOtpGenerationRequest(stringDefault(ZEPHAL_USERID), self());
}

void ZephalOTPViewController::OtpGenerationResponse(const Value& response, const Value& statusCode, const Value& authType) {
    // The flag is cleared before the deferral check, so the appearance that later replays this
    // reply counts as a coming back.
    enrolmentUnderWay_ = false;
    // The code was sent: the screen shows its panel (or scanner) when an opening comes back to it,
    // rather than asking for another code.
    if (keptForComingBack([response, statusCode, authType](ZephalOTPViewController& screen) {
            screen.OtpGenerationResponse(response, statusCode, authType);
        }))
        return;
    hideProgress();
    // The type and its flags are kept even for a failed status, so a later load uses the last type
    // the service named.
    selected_AuthType_ = authType;
    auto is = [&](const char* type) { return ZephalSDKSingleton::isBothStringMatch(authType, Value(type)); };
    isAuthType_OtpSms_ = is(AUTHENTICATION_TYPE_OTP_SMS);
    isAuthType_OtpEmail_ = is(AUTHENTICATION_TYPE_OTP_EMAIL);
    isAuthType_OtpSmsAndEmail_ = is(AUTHENTICATION_TYPE_OTP_SMS_EMAIL);
    isAuthType_Old_ = is(AUTHENTICATION_TYPE_OLD);
    isAuthType_NoAuthentication_ = is(AUTHENTICATION_TYPE_NO_AUTHENTICATION);
    isAuthType_QrCode_ = is(AUTHENTICATION_TYPE_QR_CODE);
    // Any status other than 200 shows the response itself as the message, and the alert's OK leads
    // back to the host.
    if (statusCode.integerValue() != 200) {
        showAlertCustomview(response, kAlertTagReturn);
        return;
    }
    if (isAuthType_NoAuthentication_) {
        push_ZPPendingAuthRequestListController();
    } else if (isAuthType_QrCode_) {
        push_QRScannerController();
    } else if (isOneCodeType()) {
        loadOtpView();
        update_Tableview_Height("");
    } else if (isTwoCodeType()) {
        update_Tableview_Height("");
        loadOtpView();
    }
    // Any other type: the overlay is down and the panel stays hidden.
}

// ---- The code panel ----------------------------------------------------------------------------

void ZephalOTPViewController::update_Tableview_Height(const std::string&) {
    // Without a panel outlet nothing is sized.
    auto panel = view_Main_Otp();
    if (!panel) return;
    // Any room made for a bubble is given back first, so the comparisons below use the panel's own
    // height.
    giveBackBubbleRoom();
    const Rect frame = panel->frame();
    auto resize = [&](double height) { resizePanel(height); };
    auto container = mainView_textField_SmsOtp();
    auto placeContainer = [&](double top) {
        if (container) container->setFrame(Rect(Point{container->frame().x(), top}, container->frame().size));
    };
    if (isOneCodeType()) {
        // The resize and the kOneFieldShift move happen only when the height differs. A repeated
        // one-code reply therefore finds the panel already small and does not shift the container
        // twice.
        if (frame.height() != kOneFieldPanelHeight) {
            resize(kOneFieldPanelHeight);
            placeContainer(container ? container->frame().y() - kOneFieldShift : 0);
        }
    } else if (isTwoCodeType()) {
        if (frame.height() != kTwoFieldsPanelHeight) {
            // Going back to two fields resets the container to kFirstFieldTop instead of shifting
            // it back, so the position never drifts.
            resize(kTwoFieldsPanelHeight);
            // Back where the nib has it, should an earlier reply have asked for one field.
            placeContainer(kFirstFieldTop);
        }
    }
    // The bottom block follows the panel's height after every possible resize.
    layoutPanelBottom();
}

void ZephalOTPViewController::resizePanel(double height) {
    auto panel = view_Main_Otp();
    if (!panel) return;
    const Rect frame = panel->frame();
    panel->setFrame(Rect(frame.origin, Size{frame.width(), height}));
    // The frame and the constraint are both set, so a later layout pass keeps the new height.
    if (auto constraint = mainOtpView_HeightConstraint()) constraint->setConstant(height);
}

void ZephalOTPViewController::makeRoomForBubble(const std::shared_ptr<Bubble>& bubble) {
    auto panel = view_Main_Otp();
    auto verify = btn_VerifyOtp();
    auto block = verify ? verify->superview() : nullptr;
    // This needs a bottom block distinct from the panel and a bubble shown inside the panel;
    // otherwise no room is made.
    if (!panel || !block || block == panel || !bubble || bubble->superview() != panel) return;
    constexpr double kGap = 6;
    // needed is the bubble's bottom plus a 6-point gap, minus the block's top. For example, a
    // bubble ending at 200 over a block starting at 190 needs 16 more points.
    const double needed = bubble->frame().maxY() + kGap - block->frame().minY();
    if (needed <= 0) return;
    // Only the first height is recorded, so after several bubbles the panel still goes back to its
    // height from before any bubble.
    if (!heightBeforeBubble_) heightBeforeBubble_ = panel->frame().height();
    resizePanel(panel->frame().height() + needed);
    layoutPanelBottom();
    // The bubble goes by itself after its interval (and its fading out): the room goes then.
    std::weak_ptr<ZephalOTPViewController> weak = self();
    // The check comes after the bubble's interval plus its fade. The room stays while any listed
    // bubble is still presented.
    DispatchQueue::main().asyncAfter(kBubbleInterval + Bubble::kAnimationDuration, [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        for (const auto& b : screen->visiblePopTipViews_)
            if (b->isPresented()) return;
        screen->giveBackBubbleRoom();
    });
}

void ZephalOTPViewController::giveBackBubbleRoom() {
    // With no recorded height there is no room to give back.
    if (!heightBeforeBubble_) return;
    resizePanel(*heightBeforeBubble_);
    heightBeforeBubble_.reset();
    layoutPanelBottom();
}

void ZephalOTPViewController::layoutPanelBottom() {
    auto panel = view_Main_Otp();
    auto verify = btn_VerifyOtp();
    auto block = verify ? verify->superview() : nullptr;
    if (!panel || !block || block == panel) return;
    const Rect f = block->frame();
    // The block keeps its size and x and moves down so that its bottom edge meets the panel's
    // bottom.
    block->setFrame(Rect(f.x(), panel->frame().height() - f.height(), f.width(), f.height()));
}

void ZephalOTPViewController::loadOtpView() {
    auto panel = view_Main_Otp();
    auto note = label_Otp_DescriptionMessage();
    auto sms = textField_SmsOtp();
    auto email = textField_EmailOtp();
    const std::string maskedEmail = getHiddenStringWithStaricForEmailAddress(stringDefault(ZEPHAL_EMAILADDRESS));
    const std::string maskedMobile = getHiddenStringWithStaric(stringDefault(ZEPHAL_MOBILENUMBER), 2);
    const std::string mobilePlaceholder = sdkText("ZEPHAL_LOGIN_PAGE_INPUT_OTP_MOBILE_PLACEHOLDER");
    const std::string emailPlaceholder = sdkText("ZEPHAL_LOGIN_PAGE_INPUT_OTP_EMAIL_PLACEHOLDER");
    // Hiding the second code hides the separator and the second container, and also stops the
    // second field from taking touches.
    auto showSecond = [&](bool shown) {
        if (auto line = lbl_Seprator_Line()) line->setHidden(!shown);
        if (auto container = mainView_textField_EmailOtp()) container->setHidden(!shown);
        if (email) email->setUserInteractionEnabled(shown);
    };
    if (isTwoCodeType()) {
        // With two codes the masked mobile number replaces each "$" in the note, and the masked
        // e-mail follows after a space.
        if (note) note->setText(replacingAll(sdkText("ZEPHAL_DIALOG_OTP_NOTE"), "$", maskedMobile) + " " + maskedEmail);
        if (sms) sms->setPlaceholder(mobilePlaceholder);
        if (email) email->setPlaceholder(emailPlaceholder);
        showSecond(true);
        if (sms) sms->setUserInteractionEnabled(true);
    } else if (isAuthType_OtpSms_) {
        // With SMS only, the second field and the separator are hidden.
        if (note) note->setText(replacingAll(sdkText("ZEPHAL_DIALOG_OTP_SMS_NOTE"), "$", maskedMobile));
        if (sms) sms->setPlaceholder(mobilePlaceholder);
        showSecond(false);
    } else if (isAuthType_OtpEmail_) {
        // The single e-mail code goes into the first field.
        if (note) note->setText(replacingAll(sdkText("ZEPHAL_DIALOG_OTP_EMAIL_NOTE"), "$", maskedEmail));
        if (sms) sms->setPlaceholder(emailPlaceholder);
        showSecond(false);
    }
    // The titles are set again on every load, uppercased where the code asks for it.
    if (auto title = label_Title()) title->setText(Text::uppercase(sdkText("ZEPHAL_LOGIN_OTP_DIALOG_TITLE")));
    if (auto resend = btn_ResendOtp()) resend->setTitle(sdkText("ZEPHAL_LOGIN_PAGE_BTN_LABEL_OTP_RESEND"), ControlStateNormal);
    if (auto cancel = btn_CancelOtp()) cancel->setTitle(Text::uppercase(sdkText("ZEPHAL_COMMON_CANCEL")), ControlStateNormal);
    if (auto verify = btn_VerifyOtp()) verify->setTitle(Text::uppercase(sdkText("ZEPHAL_COMMON_VERIFY")), ControlStateNormal);
    if (panel) {
        panel->layer().cornerRadius = 5;
        panel->setHidden(false);
    }
    // This marks the panel as showing; viewDidAppear shows it again after a newer opening has
    // covered the screen.
    panelLoaded_ = true;
    layoutPanelBottom();
    initalizeAndStartTimer();
}

void ZephalOTPViewController::initalizeAndStartTimer() {
    auto sms = textField_SmsOtp();
    auto email = textField_EmailOtp();
    // Text typed before the screen was covered goes back into the fields. A resend clears it first
    // (emptyTextFieldAfterErrorFromServer).
    if (sms && !smsOtpText_.empty()) sms->setText(smsOtpText_);
    if (email && !emailOtpText_.empty()) email->setText(emailOtpText_);
    // The first field takes the keyboard each time the panel loads.
    if (sms) sms->becomeFirstResponder();
    initalizeTimer(RESENT_OTP_TIMER_TIME);
    startTimerLocally();
}

void ZephalOTPViewController::initalizeTimer(const std::string& interval) {
    // The timer is built only once per screen; later calls keep the first interval and delegate.
    if (timerControlClass_) return;
    timerControlClass_ = std::make_shared<ZPTimerControlClass>();
    timerControlClass_->setResendOtpInterval(interval);
    timerControlClass_->setDelegate(std::static_pointer_cast<ZPTimerControlClassDelegate>(self()));
}

void ZephalOTPViewController::startTimerLocally() {
    if (timerControlClass_) timerControlClass_->startTimer();
    // Resend stays disabled while the timer runs, until stopTimerService enables it again.
    if (auto resend = btn_ResendOtp()) resend->setEnabled(false);
}

void ZephalOTPViewController::stopTimerService() {
    // Without a panel outlet the button is left as it is.
    if (!view_Main_Otp()) return;
    if (auto resend = btn_ResendOtp()) resend->setEnabled(true);
}

void ZephalOTPViewController::emptyTextFieldAfterErrorFromServer() {
    if (auto sms = textField_SmsOtp()) sms->setText("");
    if (auto email = textField_EmailOtp()) email->setText("");
    smsOtpText_.clear();
    emailOtpText_.clear();
}

// ---- Typing ------------------------------------------------------------------------------------

void ZephalOTPViewController::textFieldDidChange(ObjectRef sender) {
    // Only text-field senders are handled.
    auto field = std::dynamic_pointer_cast<TextField>(sender);
    if (!field) return;
    // Characters as a person sees them; a dash goes in front of every fourth position that
    // holds none, counted over the length before any change.
    auto characters = Text::graphemes(field->text());
    // Tracing the loop: "1234" (n = 4) gets a dash inserted at index 3 and becomes "123-4". Later,
    // at "123-4567" (n = 8), a dash is inserted at index 7, giving "123-456-7".
    const std::size_t n = characters.size();
    bool changed = false;
    for (std::size_t i = 1; i <= n; ++i) {
        if (i > 1 && i % 4 == 0 && characters[i - 1] != "-") {
            characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(i - 1), "-");
            changed = true;
        }
    }
    if (changed) {
        std::string grouped;
        for (const auto& c : characters) grouped += c;
        field->setText(grouped);
    }
    // The tag picks which stored text follows the field; a field with another tag changes nothing
    // that is stored.
    if (field->tag() == kSmsFieldTag) smsOtpText_ = field->text();
    else if (field->tag() == kEmailFieldTag) emailOtpText_ = field->text();
}

bool ZephalOTPViewController::textFieldShouldReturn(const std::shared_ptr<TextField>& textField) {
    // Return only dismisses the keyboard; it never verifies the codes.
    if (textField) textField->resignFirstResponder();
    return true;
}

void ZephalOTPViewController::textFieldDidBeginEditing(const std::shared_ptr<TextField>&) {
    // Only blanks and tabs are trimmed before the emptiness check.
    const bool smsTyped = !Text::trimBlanksAndTabs(smsOtpText_).empty();
    const bool emailTyped = !Text::trimBlanksAndTabs(emailOtpText_).empty();
    // With two codes this points a bubble at the field still empty once the other holds text.
    if ((isOneCodeType() && smsTyped) || (isTwoCodeType() && (smsTyped || emailTyped))) verifyUserInput();
}

// ---- Checking and the error bubble -------------------------------------------------------------

bool ZephalOTPViewController::verifyUserInput() {
    // The trimmed copies are kept as members, not only used for the emptiness check.
    smsOtpWithoutSpaces_ = Text::trimBlanksAndTabs(smsOtpText_);
    emailOtpWithoutSpaces_ = Text::trimBlanksAndTabs(emailOtpText_);
    std::shared_ptr<View> failing;
    if (isTwoCodeType()) {
        // With two codes the SMS field is checked first, so when both fields are empty the bubble
        // points at it.
        if (smsOtpWithoutSpaces_.empty()) failing = textField_SmsOtp();
        else if (emailOtpWithoutSpaces_.empty()) failing = textField_EmailOtp();
    } else if (isOneCodeType()) {
        if (smsOtpWithoutSpaces_.empty()) failing = textField_SmsOtp();
    }
    if (!failing) return true;
    // This message is what emailErrorAction shows in the bubble.
    errorMessage_ = sdkText("ZEPHAL_OTP_DIALOG_ERROR");
    emailErrorAction(failing);
    return false;
}

void ZephalOTPViewController::emailErrorAction(const std::shared_ptr<View>& target) {
    dismissAllPopTipViews();
    // A second error at the field the last bubble pointed at only closes the bubbles.
    if (target == currentPopTipViewTarget_) {
        currentPopTipViewTarget_.reset();
        return;
    }
    auto bubble = std::make_shared<Bubble>(errorMessage_);
    bubble->setDelegate(std::static_pointer_cast<platform::support::TooltipBubbleViewDelegate>(self()));
    const Color level3 = ZephalBrandingLevels::getLevelColor(3);
    bubble->setBorderColor(level3);
    bubble->setBorderWidth(1);
    bubble->setTextColor(level3);
    bubble->setBackgroundColor(Color::whiteColor());
    // The slide-or-pop animation and the 3D style are each picked at random for every bubble.
    bubble->setAnimation(Bubble::randomChoice() ? Bubble::Animation::Slide : Bubble::Animation::Pop);
    bubble->setHas3DStyle(Bubble::randomChoice());
    bubble->setDismissTapAnywhere(true);
    // The bubble is only presented when the target carries one of the two field tags; it is listed
    // and timed either way.
    if (target && (target->tag() == kSmsFieldTag || target->tag() == kEmailFieldTag))
        bubble->presentPointingAtView(target, view_Main_Otp(), true);
    bubble->autoDismissAnimated(true, kBubbleInterval);
    // The bubble is listed so dismissAllPopTipViews and the room timer in makeRoomForBubble can
    // find it.
    visiblePopTipViews_.push_back(bubble);
    currentPopTipViewTarget_ = target;
    // If the bubble reaches the bottom block, the panel grows.
    makeRoomForBubble(bubble);
}

void ZephalOTPViewController::dismissAllPopTipViews() {
    // Each bubble is dismissed and then the list is emptied, so later room checks find no
    // presented bubble.
    for (const auto& bubble : visiblePopTipViews_) bubble->dismissAnimated(true);
    visiblePopTipViews_.clear();
    giveBackBubbleRoom();
}

void ZephalOTPViewController::tooltipBubbleWasDismissedByUser(const std::shared_ptr<Bubble>& bubble) {
    // Every listed copy of the dismissed bubble is removed.
    visiblePopTipViews_.erase(std::remove(visiblePopTipViews_.begin(), visiblePopTipViews_.end(), bubble),
                              visiblePopTipViews_.end());
    currentPopTipViewTarget_.reset();
    giveBackBubbleRoom();
}

// ---- Verification ------------------------------------------------------------------------------

void ZephalOTPViewController::otpVerifyButtonAction(ObjectRef) {
    // A second tap while the codes are being checked sends nothing.
    if (verificationUnderWay_) return;
    // The request is only sent when the needed fields hold text; otherwise verifyUserInput has
    // already pointed a bubble at the empty one.
    if (verifyUserInput()) verifyOtpApiRequest();
}

bool ZephalOTPViewController::selectedIs(const char* type) const {
    // The comparison uses the type from the last enrolment reply (OtpGenerationResponse).
    return ZephalSDKSingleton::isBothStringMatch(selected_AuthType_, Value(type));
}

void ZephalOTPViewController::verifyOtpApiRequest() {
    if (!networkConnection()) {
        showAlertCustomview(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), kAlertTagNoNetwork);
        return;
    }
    verificationUnderWay_ = true;
    // Verify stays disabled until OtpVerificationResponse enables it again.
    if (auto verify = btn_VerifyOtp()) verify->setEnabled(false);
    showProgress();
    auto request = std::make_shared<OtpVerificationRequest>();
    request->setDelegate(std::static_pointer_cast<OtpVerificationRequestDelegate>(self()));
    const std::string userId = stringDefault(ZEPHAL_USERID);
    // The dashes are removed only now, at sending; the stored texts keep them.
    emailOtpWithoutDashes_ = withoutDashes(emailOtpText_);
    smsOtpWithoutDashes_ = withoutDashes(smsOtpText_);
    if (selectedIs(AUTHENTICATION_TYPE_OLD)) {
        // The older check's password: the e-mail code, a colon, the SMS code.
        const std::string password = convertInputIntegerToCountingDigits(emailOtpWithoutDashes_) + ":" +
                                     convertInputIntegerToCountingDigits(smsOtpWithoutDashes_);
        // The older check sends the user id, ZEPHAL_GRANT_TYPE and the password built just above.
        request->verifyOtpRequest(userId, ZEPHAL_GRANT_TYPE, password, self());
        return;
    }
    // Every other type sends the body built by requestParamsDicitionary.
    request->verifyOtpRequestNewImplementation(requestParamsDicitionary(userId), self());
}

std::string ZephalOTPViewController::convertInputIntegerToCountingDigits(const std::string& code) {
    // The code as typed: reading it as a number would cut it at a letter, saturate a long one
    // and could send a code other than the one typed.
    std::string out;
    // Dashes, spaces and tabs are removed and everything else is kept as typed, so "12-3 4"
    // becomes "1234".
    for (char c : code)
        if (c != '-' && c != ' ' && c != '\t') out.push_back(c);
    return out;
}

platform::foundation::Value ZephalOTPViewController::requestParamsDicitionary(const std::string& userId) const {
    auto entry = [](const std::string& otp, const char* type) {
        Value e;
        e.set("otp", Value(otp));
        e.set("otp_type", Value(type));
        return e;
    };
    platform::foundation::Array info;
    // A single e-mail code is read from the first field, as loadOtpView places it there. Both
    // codes give two entries, SMS first. Any other type sends an empty otp_info.
    if (selectedIs(AUTHENTICATION_TYPE_OTP_SMS)) {
        info.push_back(entry(smsOtpWithoutDashes_, AUTHENTICATION_TYPE_OTP_SMS));
    } else if (selectedIs(AUTHENTICATION_TYPE_OTP_EMAIL)) {
        info.push_back(entry(smsOtpWithoutDashes_, AUTHENTICATION_TYPE_OTP_EMAIL));
    } else if (selectedIs(AUTHENTICATION_TYPE_OTP_SMS_EMAIL)) {
        info.push_back(entry(smsOtpWithoutDashes_, AUTHENTICATION_TYPE_OTP_SMS));
        info.push_back(entry(emailOtpWithoutDashes_, AUTHENTICATION_TYPE_OTP_EMAIL));
    }
    Value body;
    body.set("user_id", Value(userId));
    body.set("otp_info", Value(std::move(info)));
    return body;
}

void ZephalOTPViewController::OtpVerificationResponse(const Value& response, const Value& statusCode) {
    // The flag and the button are reset before the deferral, so the screen can verify again once
    // it comes back.
    verificationUnderWay_ = false;
    if (auto verify = btn_VerifyOtp()) verify->setEnabled(true);
    const bool verified = statusCode.integerValue() == 200;
    // The codes are spent either way. A verified one's tokens are kept at once; what comes next
    // waits, while a newer opening covers the screen, for that opening to come back to it.
    if (verified) session()->handleLoginResponseObject(response);
    // Only one deferred reply is kept, so this replaces any earlier one still waiting.
    if (keptForComingBack([verified, response](ZephalOTPViewController& screen) { screen.verificationEnded(verified, response); }))
        return;
    verificationEnded(verified, response);
}

void ZephalOTPViewController::verificationEnded(bool verified, const Value& response) {
    // A refused code shows the response. The alert carries kAlertTagCodesRefused, whose OK loads
    // the panel again for new typing.
    if (!verified) {
        hideProgress();
        showAlertCustomview(response, kAlertTagCodesRefused);
        return;
    }
    // panelLoaded_ is cleared so a later coming back does not show the panel again after success.
    panelLoaded_ = false;
    if (auto panel = view_Main_Otp()) panel->setHidden(true);
    // The overlay stays up until the next screen takes over.
    push_ZPPendingAuthRequestListController();
}

// ---- QR alternative ------------------------------------------------------------------------------

void ZephalOTPViewController::push_QRScannerController() {
    // The scanner is presented over the full screen and serves the same opening as this screen.
    auto scanner = QRScannerController::fromNib();
    scanner->setDelegate(std::static_pointer_cast<BarcodeDelegate>(self()));
    scanner->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    scanner->setTitleLabelText(sdkText("ZEPHAL_QR_SCAN_TITLE"));
    scanner->setQRDescriptiveText(sdkText("ZEPHAL_QR_CODE_INFO_MESSAGE"));
    scanner->serveOpening(opening());
    scanner_ = scanner;
    // scannerUp_ is true only when presentOwn reports the scanner as presented.
    scannerUp_ = presentOwn(scanner, true, [] { platform::support::SystemLog::shared().write("Privacy Note Presented Successfully"); });
}

void ZephalOTPViewController::barcodeReadWithBarcode(const std::string& barcode, const Value& responseObject) {
    scannerUp_ = false;
    // Moving the kept scanner into a local releases it when this method returns.
    auto kept = std::move(scannerKept_);
    // An empty barcode means the scan ended without a code, and the screen leads back to the host.
    if (barcode.empty()) {
        popToPreviousViewController();
        return;
    }
    // A verified code's tokens are kept at once; the pending screen opens when this screen is
    // the newest opening's again.
    session()->handleLoginResponseObject(responseObject);
    // The scanner is no longer wanted back: its code is verified.
    scannerWanted_ = false;
    if (keptForComingBack([](ZephalOTPViewController& screen) { screen.push_ZPPendingAuthRequestListController(); })) return;
    push_ZPPendingAuthRequestListController();
}

bool ZephalOTPViewController::keptForComingBack(std::function<void(ZephalOTPViewController&)> then) {
    // When the screen is not covered, the caller goes on at once.
    if (!isCovered()) return false;
    std::weak_ptr<ZephalOTPViewController> weak = self();
    // Only the last deferred action is kept. It holds the screen weakly, so a screen gone
    // meanwhile runs nothing.
    whenBack_ = [weak, then = std::move(then)] {
        if (auto screen = weak.lock()) then(*screen);
    };
    return true;
}

// ---- Alerts and leaving ----------------------------------------------------------------------------

void ZephalOTPViewController::showAlertCustomview(const Value& message, std::int64_t tag) { showCard(message, tag); }

void ZephalOTPViewController::customAlertOkButtonAction(std::shared_ptr<Button> sender) {
    // Without a sender the tag is -1.
    const long tag = sender ? sender->tag() : -1;
    // Only tags that answersCard accepts are acted on.
    if (!answersCard(tag)) return;
    // The return and no-network alerts lead back to the host; a refused code shows the panel again
    // so the person can type new codes.
    if (tag == kAlertTagReturn || tag == kAlertTagNoNetwork) popToPreviousViewController();
    else if (tag == kAlertTagCodesRefused) loadOtpView();
}

void ZephalOTPViewController::otpCancelButtonAction(ObjectRef) { popToPreviousViewController(); }

void ZephalOTPViewController::backButtonAction(ObjectRef) {
    // Unlike popToPreviousViewController, this pops only one level, with animation, and at once.
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void ZephalOTPViewController::popToPreviousViewController() {
    // The strong copy keeps the screen alive until the queued block has run.
    auto screen = self();
    // Decided for the opening the screen serves (a covered screen decides nothing more).
    const ZephalOpenings::Count decided = opening();
    // The return runs on a later turn of the main queue, after the current event has finished.
    DispatchQueue::main().async([screen, decided] {
        // An opening since the return was decided owns the stack and comes back to this screen,
        // which then goes on as before (its resend timer too).
        if (ZephalOpenings::since(decided)) return;
        auto nav = screen->navigationController();
        if (!nav) return;
        // A late tick of the resend timer finds no delegate.
        if (screen->timerControlClass_) screen->timerControlClass_->setDelegate(nullptr);
        // The stack pops, without animation, to the app's last controller that the session finds;
        // if it finds none, nothing is popped.
        if (auto host = session()->getLastViewControllerOfApp(screen)) nav->popToViewController(host, false);
    });
}

void ZephalOTPViewController::push_ZPPendingAuthRequestListController() {
    // A covered screen pushes nothing; the deferred paths call this again once the screen is back.
    if (isCovered()) return;
    auto pending = ZPPendingAuthRequestListController::fromNib();
    // The pending list gets the SDK main controller's context as its delegate and serves this
    // screen's opening.
    pending->setDelegate(SDKMainControllerContext_);
    pending->serveOpening(opening());
    if (auto nav = navigationController()) nav->pushViewController(pending, true);
}

}  // namespace zephal
