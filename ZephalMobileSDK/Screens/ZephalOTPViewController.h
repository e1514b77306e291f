#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/support/TooltipBubbleView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextFieldDelegate.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertviewActionTarget.h"
#include "ZephalMobileSDK/Requests/OtpGenerationRequest.h"
#include "ZephalMobileSDK/Requests/OtpVerificationRequest.h"
#include "ZephalMobileSDK/Screens/QRScannerController.h"
#include "ZephalMobileSDK/Screens/ZPTimerControlClass.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

namespace zephal {

// The one-time-code screen (nib "OTPViewController"): the second check of the user's identity
// before the pending-authorisation screen opens.
//
// The entry screen creates it from its nib, makes itself the screen's `delegate` (weak; the
// screen sends it nothing) and its `SDKMainControllerContext` (strong; handed on as the
// delegate of the pending-authorisation screen that this screen pushes), and pushes it. Loading
// the view starts the enrolment at once; its reply's type decides the rest: no second factor
// pushes the pending-authorisation screen, a QR code presents the scanner, one-time codes show
// the code panel with one field ("SMS_OTP", "EMAIL_OTP") or two ("SMS_EMAIL_OTP" and the older
// "AUTH_TYPE_OLD"). Types are compared without regard to case.
//
// Typing groups the code in threes joined by dashes; Verify checks that no shown field is
// empty (a bubble points at the empty one, and a second error at the same field only closes
// the bubbles), then sends the codes without their dashes. Verify acts once: from the moment the
// codes are sent until the service's answer it is disabled and a further Verify sends nothing.
// Resend stays disabled for the five ticks of the resend timer after the panel is shown.
//
// Alert tags: 1 (enrolment refused, or a device that can authenticate its owner neither by
// biometrics nor by passcode) and 3 (no network) return to the host's screen; 2 (codes
// refused) shows the panel again with the codes as they were.
//
// Coming back into view. A later opening of the SDK (a push while this screen is shown) covers
// this screen (the rules of ZephalBaseViewController: no alert, overlay or screen of its own over
// the newer opening; its alerts and the scanner go down) and may come back to it later; every
// appearance hides the panel. Coming back, the screen shows, in this order: what a reply that came
// while it was covered leads to (the panel or scanner of an enrolment, the pending screen after
// verified codes, the refusal of codes: a code is never asked for again when one was sent, nor
// typed again when it was spent); else the panel that was shown before, with the codes as they
// were (the overlay the opening left up goes); else the scanner the opening took down, for the
// QR code sent before. Only when there is none of these (an enrolment still under way shows its
// panel when its reply comes) does the screen ask for a code again. A return to the host queued
// by CANCEL, a refused enrolment or the scanner is stale once an opening came after it
// (ZephalOpenings) and does nothing: the screen stays with that opening, its resend timer
// untouched.
//
// The typed codes and the scanned QR text never reach a log.
class ZephalOTPViewController : public ZephalBaseViewController,
                                public CustomAlertviewActionTarget,
                                public platform::ui::TextFieldDelegate,
                                public platform::support::TooltipBubbleViewDelegate,
                                public ZPTimerControlClassDelegate,
                                public BarcodeDelegate,
                                public OtpGenerationRequestDelegate,
                                public OtpVerificationRequestDelegate {
public:
    using ObjectRef = platform::foundation::ObjectRef;
    using Value = platform::foundation::Value;
    using TextField = platform::ui::TextField;
    using Bubble = platform::support::TooltipBubbleView;

    static constexpr const char* kNibName = "OTPViewController";
    // Tags of the two code fields (the nib sets them; the screen tells the fields apart by them).
    static constexpr long kSmsFieldTag = 1;
    static constexpr long kEmailFieldTag = 2;
    // Heights of the code panel with one field and with two.
    static constexpr double kOneFieldPanelHeight = 250;
    static constexpr double kTwoFieldsPanelHeight = 310;
    // How far the first field's container moves up when the panel holds one field.
    static constexpr double kOneFieldShift = 20;
    // Left title inset of Resend (right-to-left layouts; others).
    static constexpr double kResendInsetRTL = 150;
    static constexpr double kResendInset = 166;
    // Seconds an error bubble shows before it goes by itself.
    static constexpr double kBubbleInterval = 3.0;

    // Alert tags of this screen.
    static constexpr std::int64_t kAlertTagReturn = 1;
    static constexpr std::int64_t kAlertTagCodesRefused = 2;
    static constexpr std::int64_t kAlertTagNoNetwork = 3;

    // A new screen whose view comes from its nib in the SDK's resource bundle.
    static std::shared_ptr<ZephalOTPViewController> fromNib();
    // Registers the nib in the bundle.
    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    using ZephalBaseViewController::ZephalBaseViewController;
    std::string className() const override { return "ZephalOTPViewController"; }

    // ---- Properties ---------------------------------------------------------------------------

    ObjectRef delegate() const { return delegate_.lock(); }
    void setDelegate(const ObjectRef& delegate) { delegate_ = delegate; }
    ObjectRef SDKMainControllerContext() const { return SDKMainControllerContext_; }
    void setSDKMainControllerContext(ObjectRef context) { SDKMainControllerContext_ = std::move(context); }

    bool isAuthType_OtpSms() const { return isAuthType_OtpSms_; }
    bool isAuthType_OtpEmail() const { return isAuthType_OtpEmail_; }
    bool isAuthType_OtpSmsAndEmail() const { return isAuthType_OtpSmsAndEmail_; }
    bool isAuthType_Old() const { return isAuthType_Old_; }
    bool isAuthType_NoAuthentication() const { return isAuthType_NoAuthentication_; }
    bool isAuthType_QrCode() const { return isAuthType_QrCode_; }
    const Value& selected_AuthType() const { return selected_AuthType_; }

    // ---- Outlets (the nib connects them) --------------------------------------------------------

    std::shared_ptr<platform::ui::View> view_Main_Otp() const { return view_Main_Otp_.lock(); }
    void setView_Main_Otp(const std::shared_ptr<platform::ui::View>& v) { view_Main_Otp_ = v; }
    std::shared_ptr<platform::ui::Label> label_Title() const { return label_Title_.lock(); }
    void setLabel_Title(const std::shared_ptr<platform::ui::Label>& v) { label_Title_ = v; }
    std::shared_ptr<platform::ui::Label> label_Otp_DescriptionMessage() const { return label_Otp_DescriptionMessage_.lock(); }
    void setLabel_Otp_DescriptionMessage(const std::shared_ptr<platform::ui::Label>& v) { label_Otp_DescriptionMessage_ = v; }
    std::shared_ptr<TextField> textField_SmsOtp() const { return textField_SmsOtp_.lock(); }
    void setTextField_SmsOtp(const std::shared_ptr<TextField>& v) { textField_SmsOtp_ = v; }
    std::shared_ptr<TextField> textField_EmailOtp() const { return textField_EmailOtp_.lock(); }
    void setTextField_EmailOtp(const std::shared_ptr<TextField>& v) { textField_EmailOtp_ = v; }
    std::shared_ptr<platform::ui::View> mainView_textField_SmsOtp() const { return mainView_textField_SmsOtp_.lock(); }
    void setMainView_textField_SmsOtp(const std::shared_ptr<platform::ui::View>& v) { mainView_textField_SmsOtp_ = v; }
    std::shared_ptr<platform::ui::View> mainView_textField_EmailOtp() const { return mainView_textField_EmailOtp_.lock(); }
    void setMainView_textField_EmailOtp(const std::shared_ptr<platform::ui::View>& v) { mainView_textField_EmailOtp_ = v; }
    std::shared_ptr<platform::ui::Button> btn_ResendOtp() const { return btn_ResendOtp_.lock(); }
    void setBtn_ResendOtp(const std::shared_ptr<platform::ui::Button>& v) { btn_ResendOtp_ = v; }
    std::shared_ptr<platform::ui::Button> btn_CancelOtp() const { return btn_CancelOtp_.lock(); }
    void setBtn_CancelOtp(const std::shared_ptr<platform::ui::Button>& v) { btn_CancelOtp_ = v; }
    std::shared_ptr<platform::ui::Button> btn_VerifyOtp() const { return btn_VerifyOtp_.lock(); }
    void setBtn_VerifyOtp(const std::shared_ptr<platform::ui::Button>& v) { btn_VerifyOtp_ = v; }
    std::shared_ptr<platform::ui::Label> lbl_Seprator_Line() const { return lbl_Seprator_Line_.lock(); }
    void setLbl_Seprator_Line(const std::shared_ptr<platform::ui::Label>& v) { lbl_Seprator_Line_ = v; }
    std::shared_ptr<platform::ui::LayoutConstraint> mainOtpView_HeightConstraint() const {
        return mainOtpView_HeightConstraint_.lock();
    }
    void setMainOtpView_HeightConstraint(const std::shared_ptr<platform::ui::LayoutConstraint>& v) {
        mainOtpView_HeightConstraint_ = v;
    }

    // ---- State the screen keeps -------------------------------------------------------------

    const std::string& smsOtpText() const { return smsOtpText_; }
    const std::string& emailOtpText() const { return emailOtpText_; }
    const std::string& errorMessage() const { return errorMessage_; }
    std::shared_ptr<platform::ui::View> currentPopTipViewTarget() const { return currentPopTipViewTarget_; }
    const std::vector<std::shared_ptr<Bubble>>& visiblePopTipViews() const { return visiblePopTipViews_; }
    // The resend timer (null until the panel was first shown).
    std::shared_ptr<ZPTimerControlClass> timerControlClass() const { return timerControlClass_; }

    // ---- Life cycle ---------------------------------------------------------------------------

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- Replies and callbacks ----------------------------------------------------------------

    void OtpGenerationResponse(const Value& response, const Value& statusCode, const Value& authType) override;
    void OtpVerificationResponse(const Value& response, const Value& statusCode) override;
    void barcodeReadWithBarcode(const std::string& barcode, const Value& responseObject) override;
    void customAlertOkButtonAction(std::shared_ptr<platform::ui::Button> sender) override;
    // The resend wait is over: Resend is enabled again (when the panel is loaded).
    void stopTimerService() override;
    // A bubble the user dismissed leaves the list, and no field is its target any more.
    void tooltipBubbleWasDismissedByUser(const std::shared_ptr<Bubble>& bubble) override;

    // Text-field delegate.
    bool textFieldShouldReturn(const std::shared_ptr<TextField>& textField) override;
    void textFieldDidBeginEditing(const std::shared_ptr<TextField>& textField) override;
    void textFieldDidEndEditing(const std::shared_ptr<TextField>& textField) override {}
    bool shouldChangeCharactersInRange(const std::shared_ptr<TextField>& textField, platform::ui::Range range,
                                       const std::string& replacement) override {
        return true;
    }
    // Every editing change of either field: groups of three joined by dashes.
    void textFieldDidChange(ObjectRef sender);

    // ---- Nib actions --------------------------------------------------------------------------

    void otpResendButtonAction(ObjectRef sender);
    void otpVerifyButtonAction(ObjectRef sender);
    void otpCancelButtonAction(ObjectRef sender);
    // Pops one screen, animated.
    void backButtonAction(ObjectRef sender);

    // ---- Steps --------------------------------------------------------------------------------

    void initilization();
    void setBrandableAssets();
    void setNavigationBar();
    // Fills the panel for the type, shows it and starts the resend wait.
    void loadOtpView();
    // Sizes the panel for the selected type (the argument is not used).
    void update_Tableview_Height(const std::string& unused);
    void initalizeAndStartTimer();
    void initalizeTimer(const std::string& interval);
    void startTimerLocally();
    // Whether every shown code field holds more than white space; on a failure a bubble points
    // at the first empty one.
    bool verifyUserInput();
    // The error bubble at a field (or, for the field the last bubble pointed at, none).
    void emailErrorAction(const std::shared_ptr<platform::ui::View>& target);
    void dismissAllPopTipViews();
    void generateOtpApiRequest();
    void verifyOtpApiRequest();
    // The body of the newer check for the selected type.
    Value requestParamsDicitionary(const std::string& userId) const;
    // A code as the older check sends it: the typed text with its dashes and blanks removed.
    static std::string convertInputIntegerToCountingDigits(const std::string& code);
    void emptyTextFieldAfterErrorFromServer();
    // Removes the earlier alerts, then shows the SDK's alert with this screen as the OK's target.
    void showAlertCustomview(const Value& message, std::int64_t tag);
    // Back to the host's screen below the SDK, on a later turn of the main queue (the timer's
    // delegate cleared as it goes); nothing when an opening came in between.
    void popToPreviousViewController();
    void push_ZPPendingAuthRequestListController();
    void push_QRScannerController();

protected:
    void coveredByNewerOpening() override;

private:
    // The codes' check has ended: a refusal shows its alert, verified codes go on to the
    // pending-authorisation screen.
    void verificationEnded(bool verified, const Value& response);
    // While a newer opening covers the screen, keeps `then` (what a reply leads to) for when an
    // opening comes back to it, and returns true; otherwise false.
    bool keptForComingBack(std::function<void(ZephalOTPViewController&)> then);
    std::shared_ptr<ZephalOTPViewController> self();
    bool isTwoCodeType() const { return isAuthType_OtpSmsAndEmail_ || isAuthType_Old_; }
    bool isOneCodeType() const { return isAuthType_OtpSms_ || isAuthType_OtpEmail_; }
    // The selected type is that constant (without regard to case).
    bool selectedIs(const char* type) const;
    // Places Resend and the bottom buttons along the panel's bottom edge.
    void layoutPanelBottom();
    // The panel's height, frame and constraint alike.
    void resizePanel(double height);
    // The error bubble below a field sits where Resend and the buttons are: while it shows, the
    // panel grows by the room it needs and they move down under it; the room goes with it.
    void makeRoomForBubble(const std::shared_ptr<Bubble>& bubble);
    void giveBackBubbleRoom();

    std::shared_ptr<ZPTimerControlClass> timerControlClass_;
    bool isAuthType_OtpSms_ = false;
    bool isAuthType_OtpEmail_ = false;
    bool isAuthType_OtpSmsAndEmail_ = false;
    bool isAuthType_Old_ = false;
    bool isAuthType_NoAuthentication_ = false;
    bool isAuthType_QrCode_ = false;
    // The codes have been sent and the answer is not in yet.
    bool verificationUnderWay_ = false;
    // The enrolment has been sent and its reply is not in yet.
    bool enrolmentUnderWay_ = false;
    // The panel was filled and shown for the last enrolment (until a resend hides it for the next).
    bool panelLoaded_ = false;
    // The screen has appeared before: a later appearance comes back to it, and shows the panel
    // again once it is in the window.
    bool appearedBefore_ = false;
    bool comingBack_ = false;
    // What a reply that came while a newer opening covered the screen leads to, once an opening
    // comes back to it.
    std::function<void()> whenBack_;
    // The scanner: the one presented, whether it is up, whether a newer opening took it down
    // (it comes back with the screen), and the one kept while it still verifies a code.
    std::weak_ptr<QRScannerController> scanner_;
    bool scannerUp_ = false;
    bool scannerWanted_ = false;
    std::shared_ptr<QRScannerController> scannerKept_;
    // The panel's height before it grew for the error bubble (absent when it did not).
    std::optional<double> heightBeforeBubble_;
    std::weak_ptr<platform::foundation::Object> delegate_;

    std::weak_ptr<platform::ui::View> view_Main_Otp_;
    std::weak_ptr<platform::ui::Label> label_Title_;
    std::weak_ptr<platform::ui::Label> label_Otp_DescriptionMessage_;
    std::weak_ptr<TextField> textField_SmsOtp_;
    std::weak_ptr<TextField> textField_EmailOtp_;
    std::weak_ptr<platform::ui::View> mainView_textField_SmsOtp_;
    std::weak_ptr<platform::ui::View> mainView_textField_EmailOtp_;
    std::weak_ptr<platform::ui::Button> btn_ResendOtp_;
    std::weak_ptr<platform::ui::Button> btn_CancelOtp_;
    std::weak_ptr<platform::ui::Button> btn_VerifyOtp_;
    std::weak_ptr<platform::ui::Label> lbl_Seprator_Line_;
    std::weak_ptr<platform::ui::LayoutConstraint> mainOtpView_HeightConstraint_;

    std::string smsOtpText_;
    std::string emailOtpText_;
    std::string errorMessage_;
    Value selected_AuthType_;
    std::string emailOtpWithoutDashes_;
    std::string smsOtpWithoutDashes_;
    std::string smsOtpWithoutSpaces_;
    std::string emailOtpWithoutSpaces_;
    std::shared_ptr<platform::ui::View> currentPopTipViewTarget_;
    std::vector<std::shared_ptr<Bubble>> visiblePopTipViews_;
    ObjectRef SDKMainControllerContext_;
};

}  // namespace zephal
