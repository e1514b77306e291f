#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "platform/web/WebView.h"
#include "ZephalMobileSDK/Approval/Approval.h"
#include "ZephalMobileSDK/Approval/SignedResultSender.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertviewActionTarget.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/Requests/DeviceRegistrationSettingsRequest.h"
#include "ZephalMobileSDK/Requests/PendingAuthorization_Request.h"
#include "ZephalMobileSDK/Requests/RegisterADeviceRequest.h"
#include "ZephalMobileSDK/Requests/RemoteAuthSignCancelRequest.h"
#include "ZephalMobileSDK/Screens/CallBackListener.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"
#include "ZephalMobileSDK/Screens/ZephalOpenings.h"
#include "ZephalMobileSDK/Screens/ZephalStepsUnderWay.h"

namespace platform::ui {
class BarButtonItem;
class ImageView;
class Label;
class LayoutConstraint;
}  // namespace platform::ui
namespace keystead {
class KeyPairManager;
class SigningManager;
}  // namespace keystead

namespace zephal {

class CustomAlertCardView;

// The pending-authorisation screen (nib "PendingAuthRequestListController"). The entry screen
// or the one-time-code screen creates it from its nib, makes the entry screen its `delegate`
// (held strongly: it keeps the entry screen alive for the callbacks it relays to the host) and
// pushes it.
//
// On every appearance it looks for the current user's device id. With one it fetches the
// user's pending request and shows its display text with Authorise and a CANCEL (decline) bar
// button; without one it registers the device. Its work ends with a return to the host's
// screen below the entry screen, or with a pop to the root after a de-registration.
//
// One class, five source files along its seams:
//   ZPPendingAuthRequestListController.cpp                 set-up, nib, navigation bar, empty
//                                                          states, alerts and their tags, return
//                                                          to the host, host callbacks
//   ZPPendingAuthRequestListControllerFetch.cpp            the fetch, reading and showing the
//                                                          request, the web view
//   ZPPendingAuthRequestListControllerSigning.cpp          authorising (the checks before it,
//                                                          then the approval itself through
//                                                          Approval, below the screens, and what
//                                                          its outcome shows) and declining
//   ZPPendingAuthRequestListControllerRegistration.cpp     device registration
//   ZPPendingAuthRequestListControllerDeregistration.cpp   de-registration, security change
//
// One action on the shown request at a time: from a tap on AUTHORISE, or YES on the decline's
// confirmation, until that action has come to an end (its alert confirmed, the next state of
// the screen shown, or a silent stop such as a cancelled key prompt), AUTHORISE is disabled and
// a further AUTHORISE, CANCEL or YES does nothing, so no second key prompt or request goes out
// before the progress overlay is up. The success view's OK likewise acts once.
//
// Host callbacks go to `delegate` through CallBackListener::send: requestAuthorised,
// requestCancelled, deviceRegistrationSucceeded, deviceRegistrationFailed. Every outcome the
// service accepted (an approval, a decline, and a signed result answered 408) reaches the host
// once: when the follow-up fetch finds nothing more, or earlier when the screen's road for it
// ends otherwise: a newer outcome is about to be kept, or the screen disappears (a return to
// the host, the back button, a newer opening over it). A refused signed result or cancel is
// reported at once and not again.
//
// Later openings of the SDK (ZephalOpenings, and the rules of ZephalBaseViewController): a
// newer opening covers this screen and owns what the person sees. The screen then shows no alert,
// overlay or toast, and no reply, timer or alert of its own moves the stack; what its replies
// mean is still kept: the device's record of a registration, an approval's or decline's outcome,
// the callbacks to the host. The opening comes back to this screen (or leaves it below), and its
// appearance fetches afresh. So each asynchronous step notes what it was decided for:
//   - the fetch: only the newest fetch is answered (each is a request object of its own, and the
//     screen stops being the delegate of the one before it, and of every fetch when it
//     disappears); what a reply leads to on a later turn (the request shown, its check 0.2 s on,
//     a time-out alert) happens only while that fetch is still the newest and the screen shows;
//   - an action on the request (AUTHORISE, the decline) notes the opening it was started under,
//     and its outcome is shown only while no opening came since; otherwise the follow-up flags are
//     set for the fetch the screen's next appearance makes, and the outcome goes to the host;
//   - the decline confirmation declines the request it was shown for;
//   - the registration's reply is taken whatever is on top: the screen stays its delegate, and
//     stays alive, until the registration has come to an end.
// Most of this happens only once the person's hold has passed: a new opening waits while a
// registration, a signed result or a decline of this screen is under way at the service, and
// while a card that ended a registration is up (ZephalStepsUnderWay).
// A return to the host is queued for a later turn of the main queue and does nothing when an
// opening came after it was decided.
//
// Main thread only, but for the tasks named where they run: sending the signed result and the
// cancel start on the high-priority global queue (only the call itself: the checks and the
// overlay are the main thread's), and the key library finishes a key-pair generation on a
// background queue; each hops back to the main queue before it touches the screen.
class ZPPendingAuthRequestListController : public ZephalBaseViewController,
                                           public CustomAlertviewActionTarget,
                                           public platform::ui::AlertViewDelegate,
                                           public platform::ui::ScrollViewDelegate,
                                           public platform::web::NavigationDelegate,
                                           public platform::web::WebUIDelegate,
                                           public PendingAuthorization_RequestDelegate,
                                           public RemoteAuthSignCancelRequestDelegate,
                                           public DeviceRegistrationSettingsRequestDelegate,
                                           public RegisterADeviceRequestDelegate,
                                           public CallBackListener::DeRegisterSuccssfulResponse,
                                           public CallBackListener::DeRegisterFailureResponse {
public:
    using Value = platform::foundation::Value;
    using Bytes = platform::foundation::Bytes;
    using ObjectRef = platform::foundation::ObjectRef;

    static constexpr const char* kNibName = "PendingAuthRequestListController";
    static constexpr const char* kHeaderImage = "AuthorisationRequestHeaderImage.png";
    static constexpr const char* kDeregistrationImage = "deviceDeregistrationSettingsImage.png";
    // Tags of the system alerts (the custom alert of a changed device security also uses -112).
    static constexpr long DECLINE_ALERT_TAG = 1;
    static constexpr long DEREGISTER_ALERT_TAG = -111;
    static constexpr long DEREGISTER_SUCCESS_ALERT_TAG = -112;
    // The script the page runs once the display text is loaded; the only one it runs.
    static constexpr const char* kTextSizeScript =
        "document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '250%'";
    static constexpr const char* kNoKeychainMessage = ZEPHAL_NO_KEYCHAIN_MESSAGE;

    // A new screen whose view comes from its nib in the SDK's resource bundle.
    static std::shared_ptr<ZPPendingAuthRequestListController> fromNib();
    // Registers the nib, and the two images the screen shows, in the bundle.
    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    using ZephalBaseViewController::ZephalBaseViewController;
    std::string className() const override { return "ZPPendingAuthRequestListController"; }

    // ---- Properties --------------------------------------------------------------------------

    ObjectRef delegate() const { return delegate_; }
    void setDelegate(ObjectRef delegate) { delegate_ = std::move(delegate); }
    bool isDeviceMatch() const { return isDeviceMatch_; }
    void setIsDeviceMatch(bool match) { isDeviceMatch_ = match; }
    bool isDeviceSecurityChange() const { return isDeviceSecurityChange_; }
    void setIsDeviceSecurityChange(bool changed) { isDeviceSecurityChange_ = changed; }

    // Outlets (weak), connected by the nib.
    std::shared_ptr<platform::ui::Label> noDocFoundLabel() const { return noDocFoundLabel_.lock(); }
    std::shared_ptr<platform::web::WebView> webView() const { return webView_.lock(); }
    std::shared_ptr<platform::ui::View> view_Auth_Icon() const { return view_Auth_Icon_.lock(); }
    std::shared_ptr<platform::ui::Label> label_Title() const { return label_Title_.lock(); }
    std::shared_ptr<platform::ui::Button> btn_Authorise() const { return btn_Authorise_.lock(); }
    std::shared_ptr<platform::ui::Button> btn_Refresh() const { return btn_Refresh_.lock(); }
    std::shared_ptr<platform::ui::ImageView> img_Auth_Icon() const { return img_Auth_Icon_.lock(); }
    std::shared_ptr<platform::ui::LayoutConstraint> mainWebview_HeightConstraint() const {
        return mainWebview_HeightConstraint_.lock();
    }
    void setNoDocFoundLabel(const std::shared_ptr<platform::ui::Label>& v) { noDocFoundLabel_ = v; }
    void setWebView(const std::shared_ptr<platform::web::WebView>& v) { webView_ = v; }
    void setView_Auth_Icon(const std::shared_ptr<platform::ui::View>& v) { view_Auth_Icon_ = v; }
    void setLabel_Title(const std::shared_ptr<platform::ui::Label>& v) { label_Title_ = v; }
    void setBtn_Authorise(const std::shared_ptr<platform::ui::Button>& v) { btn_Authorise_ = v; }
    void setBtn_Refresh(const std::shared_ptr<platform::ui::Button>& v) { btn_Refresh_ = v; }
    void setImg_Auth_Icon(const std::shared_ptr<platform::ui::ImageView>& v) { img_Auth_Icon_ = v; }
    void setMainWebview_HeightConstraint(const std::shared_ptr<platform::ui::LayoutConstraint>& c) {
        mainWebview_HeightConstraint_ = c;
    }

    // The shown request: its display text, the record fetched and its three values.
    const std::string& displayText() const { return displayText_; }
    const Value& responseObjectDictonaryObject() const { return responseObjectDictonaryObject_; }
    const std::string& requestIdString() const { return shown_.requestId; }
    const Value& request() const { return shown_.request; }
    const Value& hashAlgorithm() const { return shown_.hashAlgorithm; }
    const std::string& title_String() const { return title_String_; }

    // The device id in use, and the outcome the deferred host callbacks carry.
    const std::string& randomNumberTemporary() const { return randomNumberTemporary_; }
    const Value& statusCode() const { return statusCode_; }
    const Value& responseObject() const { return responseObject_; }
    bool isAuthButtonPressed() const { return isAuthButtonPressed_; }
    bool isNextRequestGoingToFetchAfterSign() const { return isNextRequestGoingToFetchAfterSign_; }
    bool isNextRequestGoingToFetchAfterCancel() const { return isNextRequestGoingToFetchAfterCancel_; }
    // The base height of the web view, kept at the first layout.
    std::optional<double> webViewBaseHeight() const { return webViewBaseHeight_; }

    // ---- Life cycle ----------------------------------------------------------------------------

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void didReceiveMemoryWarning() override;

    // ---- Actions -------------------------------------------------------------------------------

    void authorizedRequestApproveAction(std::shared_ptr<platform::ui::Button> sender);
    void authorizeRefreshRequestAction(std::shared_ptr<platform::ui::Button> sender);
    void authorizedRequestDeclineAction(std::shared_ptr<platform::ui::BarButtonItem> sender);
    void showActionSheetForDeregisterDeviceSettings(std::shared_ptr<platform::ui::BarButtonItem> sender);
    void backButtonAction(std::shared_ptr<platform::ui::Button> sender);

    // ---- Alerts --------------------------------------------------------------------------------

    // OK of every custom alert this screen shows: removes the alerts, then acts by the tag.
    void customAlertOkButtonAction(std::shared_ptr<platform::ui::Button> sender) override;
    // OK of the registration success view.
    void customAlertOkButtonForTQWAction(std::shared_ptr<platform::ui::Button> sender);
    // The system alerts: decline (1), de-registration confirmation (-111), de-registered (-112).
    void clickedButtonAtIndex(const std::shared_ptr<platform::ui::AlertView>& alertView, long buttonIndex) override;

    // ---- Request replies (main queue) ----------------------------------------------------------

    void PendingAuthRequestListResponse(const Value& response, const Value& statusCode) override;
    // The signed result's reply (the approval's outcome once the service answered), for an
    // approval started under `decided`.
    void statusOfRemoteAuthResponse(const Value& response, const Value& statusCode, ZephalOpenings::Count decided);
    // The cancel's reply, for a decline confirmed under `decided`.
    void remoteAuthSignCancelResponse(const Value& response, const Value& statusCode) override {
        remoteAuthSignCancelResponse(response, statusCode, opening());
    }
    void remoteAuthSignCancelResponse(const Value& response, const Value& statusCode, ZephalOpenings::Count decided);
    void deviceRegistrationSettingsResponse(const Value& response, const Value& statusCode) override;
    void registerADevicesResponse(const Value& response, const Value& statusCode) override;
    void deRegisterSuccssfulResponse(const Value& response, const Value& statusCode) override;
    void deRegisterFailureResponse(const Value& errorText, const Value& statusCode) override;

    // ---- Web view and its scroll view -----------------------------------------------------------

    platform::web::NavigationActionPolicy decidePolicyForNavigationAction(
        const std::shared_ptr<platform::web::WebView>& webView, const platform::web::NavigationAction& action) override;
    void didStartProvisionalNavigation(const std::shared_ptr<platform::web::WebView>& webView,
                                       const std::shared_ptr<platform::web::Navigation>& navigation) override;
    void didFinishNavigation(const std::shared_ptr<platform::web::WebView>& webView,
                             const std::shared_ptr<platform::web::Navigation>& navigation) override;
    void scrollViewDidScroll(const std::shared_ptr<platform::ui::ScrollView>& scrollView) override;

    // ---- The fetch and the shown request --------------------------------------------------------

    void checkAndProcessRegisteredDevices();
    void pendingAuthorizationAPI();
    void processAuthSigningResponse(const Value& record);
    // Reads the request (Approval::read): the values the approval takes and the display text.
    void processOnAuthSigningRequestData(const Value& request, const std::string& requestId, const Value& hashAlgorithm);
    void showHideNoDocumentAndPerformAction();
    void toShowAuthorisationDialog();
    void updateViewAuthorizeBtnYConstraints();
    // The height the web view gets for the display text: the base height plus up to 100 points.
    double calculateTheHeightOfTheWebview(double baseHeight) const;
    void webviewReloadData();
    // The text decoded when it is strict Base64 of printable UTF-8 and evidently encoded
    // (padding, "+" or "/", digits among its letters, or decoding to markup or to text with
    // blanks); otherwise the text itself.
    static std::string decodeIfDataEncoded(const std::string& text);

    // ---- Authorising and declining ------------------------------------------------------------

    // The capability check, then the request as it was read when shown approved (signRequest).
    void sendPackageAuthRequest();
    // The XML with the user's device id in the root's DeviceID element (Approval::fillDeviceID).
    std::string replaceDeviceIDWithExistingIfRequired(const std::string& xml) const;
    // "SHA1", "SHA256", "SHA384" or "SHA512"; absent means "SHA256"; anything else: none
    // (Approval::signingAlgorithm).
    static std::optional<std::string> signingAlgorithm(const Value& hashAlgorithm);
    // Sends a signed result (Approval::send through SignedResultSender) and shows its outcome.
    void processAuthSignRequest(const std::string& requestId, const Value& requestBody);
    void deleteButtonPressed(long tag);
    // Checks the connection, shows the overlay and sends the cancel of the request; its reply is
    // for `decided`.
    void cancelAuthSignRequest(const std::string& requestId, ZephalOpenings::Count decided);
    // The key's failure alerts, for a step started under `decided`.
    void deviceSecuritySettingsChanged(ZephalOpenings::Count decided);
    void unableToMatchKeysOrPin(ZephalOpenings::Count decided);
    void unableToFetchKeyChain(ZephalOpenings::Count decided);

    // ---- Registration -----------------------------------------------------------------------------

    void getDeviceRegistrationSettingsAPI();
    void keypainGenerationWithPrerequisiteChecks();
    void createKeyPairAndRegisterDevice();
    void registeredADevice(const std::string& certificateRequest);
    Value registerADeviceParamsObject(const std::string& certificateRequest) const;
    static std::string removeCarriageReturn(const std::string& text);
    // The success view, shown while the registration's opening still shows this screen;
    // otherwise what its OK would have told the host goes to it at once.
    void showAlertCustomviewForTQW(const Value& message);
    std::shared_ptr<CustomAlertCardView> customAlertviewTQW() const { return customAlertviewTQW_; }

    // ---- De-registration -------------------------------------------------------------------------

    void authorizedRequestDeregistrationAction();
    void deRegisterDeviceRequest();
    void revokePushNotificationDeviceTokenAPI();
    void deviceSecurityChangeProcessAfterDeregisterationCallResponse();

    // ---- Navigation bar, empty states, alerts, return --------------------------------------------

    void setNavigationBar();
    void updateTitleOfTheScreen();
    void setBackBtnView();
    void initializationViewWillAppear();
    // The decline button (title `rightButtonTitle`), the de-registration button (the localised
    // de-registration title) or none (anything else), on the screen's item and the navigation
    // controller's.
    void showRightBarButtonItem(const std::string& title);
    void deregisterNavigationBarButton();
    void hideRightBarButtonItem();
    void hideAllViewsShowRefreshBtn();
    void hideAllViews();
    void reloadTable();
    // Replaces this screen's alert cards with the SDK's alert, this screen the OK's target
    // (customised tag 1 adds the success icon); shown for what the screen serves now.
    void showAlertCustomview(const Value& message, std::int64_t tag, std::int64_t customizedTag = 0);
    // The failure alerts, each on a later turn of the main queue, for a step started under
    // `decided`: each shows only while no opening came since.
    void processingOnRequestTimeOut(const Value& message, ZephalOpenings::Count decided);
    void requestTimeOutFromServer(const Value& message, ZephalOpenings::Count decided);
    void reloadTableOnFailure(const Value& message, ZephalOpenings::Count decided);
    void reloadTableOnFailureFromServer(const Value& message, ZephalOpenings::Count decided);
    void showToastMessage(const std::string& message);
    void popToPreviousViewController();
    void moveBackIfRequired();

protected:
    // The key library's managers, one for each key operation (tests put their own in).
    virtual std::shared_ptr<keystead::KeyPairManager> newKeyPairManager() const;
    virtual std::shared_ptr<keystead::SigningManager> newSigningManager() const;

    void alertLeftUnanswered(long tag) override;

private:
    // What a kept outcome is reported as.
    enum class Outcome { None, Authorised, Cancelled };

    std::shared_ptr<ZPPendingAuthRequestListController> self();
    static std::string sdkText(const std::string& key);
    // The host application's text of "ZEPHAL_COMMON_ERROR_MSG" (the key when it has none).
    static std::string hostErrorMessage();
    // The stored device id, or a new one when none is stored; false when none could be drawn.
    bool useStoredDeviceIdOrDrawOne();
    bool drawDeviceId();
    // Approves the shown request (Approval::approve with the device key through Keystead and
    // the signed result through SignedResultSender); its outcome goes to approvalEnded.
    void signRequest();
    // The SDK's sender for an approval started under `decided`: it shows the overlay for that
    // opening as the result goes out.
    SignedResultSender signedResultSender(ZephalOpenings::Count decided);
    // What an approval started under `decided` ends in: the alerts, the silent stops, the
    // signed result's reply.
    void approvalEnded(const ApprovalOutcome& outcome, ZephalOpenings::Count decided);
    // Whether what the fetch `fetch` brought may still be shown: it is the newest fetch, and the
    // screen shows for the opening it serves.
    bool showsFetch(const std::shared_ptr<PendingAuthorization_Request>& fetch) const;
    // What the OK of a decline's or a failure's alert (tags 11, 12) keeps whatever is shown: the
    // follow-up flags set for the next fetch.
    void keepFollowUp();
    // The registration under way (RegistrationUnderWay, in the Registration file): begun (or
    // taken back from the call that kept it) by the screen, handed to a call at the service, taken
    // back with the call's reply, ended. An ended registration lets held openings go on, and the
    // screen no longer keeps itself alive for it.
    class RegistrationUnderWay;
    void beginRegistration();
    bool isRegistering() const;
    platform::foundation::ObjectRef registrationForCall();
    void registrationCallAnswered();
    void endRegistration();
    // A card that ends a registration has to be read before a push held for the registration
    // goes on: new openings wait until it is answered or taken down.
    void openingsWaitWhileRead();
    // What a failed step of the registration ends in: the tag-13 alert, whose OK reports
    // deviceRegistrationFailed with the message and the status.
    void registrationStepFailed(const Value& message, const Value& status);
    // The tag-13 alert for the registration started under `decided`, its message and status kept
    // for deviceRegistrationFailed.
    void showRegistrationFailure(const Value& message, const Value& status, ZephalOpenings::Count decided);
    // Runs the key library's completion on the main queue.
    void keyPairGenerated(std::int32_t generationStatus, std::int32_t lookupStatus, const std::string& certificateRequest,
                          std::int32_t certificateStatus);
    void registrationSucceeded(const Value& reply);
    // Starts an action on the shown request (AUTHORISE, or declining): false when one is under
    // way already. AUTHORISE is disabled until the action ends.
    bool beginRequestAction();
    // Ends it: AUTHORISE takes taps again where it is still shown.
    void endRequestAction();
    // Keeps an outcome for the deferred callbacks; `reported` when the host has heard of it. An
    // earlier outcome the host has not heard of goes to it first.
    void storeOutcome(const Value& reply, const Value& status, Outcome kind, bool reported);
    // Sends the kept outcome the host has not heard of yet, if there is one.
    void reportOutcome();
    void sendRequestAuthorised(const Value& reply, const Value& status);
    // deviceRegistrationFailed with the kept failure (responseObject, statusCode).
    void sendDeviceRegistrationFailed();
    void sendRequestCancelled(const Value& reply, const Value& status);
    std::shared_ptr<platform::ui::BarButtonItem> currentRightBarButtonItem();

    // Private state.
    std::string randomNumberTemporary_;
    std::shared_ptr<PendingAuthorization_Request> pendingAuthorizationRequest_;
    std::shared_ptr<CustomAlertCardView> customAlertviewTQW_;
    std::shared_ptr<RegisterADeviceRequest> registerADeviceRequest_;
    bool isAuthButtonPressed_ = false;
    // An action on the shown request is under way (beginRequestAction).
    bool requestActionUnderWay_ = false;
    std::string rightButtonTitle_;
    Value statusCode_ = Value("");
    Value responseObject_ = Value("");
    bool isNextRequestGoingToFetchAfterSign_ = false;
    bool isNextRequestGoingToFetchAfterCancel_ = false;
    // The stored outcome the host has not heard of yet, as what it is reported as (None: none).
    Outcome unreported_ = Outcome::None;
    // The openings the registration under way, and the de-registration, were started under.
    ZephalOpenings::Count registrationOpening_ = 0;
    ZephalOpenings::Count deregistrationOpening_ = 0;
    // The request the decline confirmation on screen asks about, and the opening it was shown
    // under.
    std::string declineAsked_;
    ZephalOpenings::Count declineOpening_ = 0;
    // The registration under way while this screen keeps it (between its steps), and wherever it
    // is kept (by a call at the service while that is out).
    std::shared_ptr<RegistrationUnderWay> registration_;
    std::weak_ptr<RegistrationUnderWay> registrationUnderWay_;
    // While a card that ended a registration waits to be read.
    ZephalStepsUnderWay::UnderWay cardRead_;
    std::optional<double> webViewBaseHeight_;

    // Properties.
    ObjectRef delegate_;
    bool isDeviceMatch_ = false;
    bool isDeviceSecurityChange_ = false;
    std::weak_ptr<platform::ui::Label> noDocFoundLabel_;
    std::weak_ptr<platform::web::WebView> webView_;
    std::weak_ptr<platform::ui::View> view_Auth_Icon_;
    std::weak_ptr<platform::ui::Label> label_Title_;
    std::weak_ptr<platform::ui::Button> btn_Authorise_;
    std::weak_ptr<platform::ui::Button> btn_Refresh_;
    std::weak_ptr<platform::ui::ImageView> img_Auth_Icon_;
    std::weak_ptr<platform::ui::LayoutConstraint> mainWebview_HeightConstraint_;
    std::string displayText_;
    Value responseObjectDictonaryObject_;
    // The shown request as read: its id, request text, digest name and request XML.
    Approval::Request shown_;
    std::string title_String_;
};

}  // namespace zephal
