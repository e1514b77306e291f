// The pending-authorisation screen: set-up, its nib, the navigation bar, the empty states, the
// alerts and what their OK does, the return to the host and the host callbacks.
#include "ZephalMobileSDK/CommonFiles/SessionAccess.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"

#include <utility>

#include "Keystead/KeyPairManager.h"
#include "Keystead/SigningManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/support/ToastView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Text.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
using platform::foundation::DispatchQueue;
using L = ZephalNibLayout;

// ---- Creation and the nib ---------------------------------------------------------------------

std::shared_ptr<ZPPendingAuthRequestListController> ZPPendingAuthRequestListController::fromNib() {
    // Creates the screen with its nib name and the session's resource bundle. The view tree is
    // built later, when the nib loads, by the factory registered below with this screen as its
    // owner.
    return std::make_shared<ZPPendingAuthRequestListController>(kNibName, session()->loadBundleResource());
}

// The phone screen below the navigation bar: the header block (image and question) at the top,
// the web view with the display text under it, Authorise along the bottom; the empty-state
// text and Refresh in the middle, shown instead of them.
void ZPPendingAuthRequestListController::registerNib(const std::shared_ptr<Bundle>& bundle) {
    // The header image is registered at 64 by 64 points and the de-registration icon at 25 by 25,
    // both at scale 2.0. viewDidLoad and showRightBarButtonItem look them up by these same names.
    bundle->registerImage(kHeaderImage, Size{64, 64}, 2.0);
    bundle->registerImage(kDeregistrationImage, Size{25, 25}, 2.0);
    // The factory always builds the view tree. It wires outlets, targets and the root view only
    // when the owner is a screen of this class; any other owner gets just the bare tree.
    bundle->registerNib(kNibName, [](const platform::foundation::ObjectRef& ownerRef) -> std::vector<platform::foundation::ObjectRef> {
        auto root = std::make_shared<View>(Rect(0, 0, L::kScreenWidth, L::kScreenHeight));
        root->setBackgroundColor(L::screenBackground());

        auto header = std::make_shared<View>(Rect(0, L::kContentTop, L::kScreenWidth, 150));
        header->setBackgroundColor(Color::whiteColor());
        // With the 16-point margins used here (16 + 343 + 16 = 375), an x of 155.5, which is (375
        // − 64) / 2, centres the 64-point icon.
        auto icon = std::make_shared<ImageView>(Rect(155.5, 16, 64, 64));
        icon->setContentMode(ContentMode::ScaleAspectFit);
        auto question = L::label(Rect(16, 90, 343, 50), "", Font::boldSystemFont(17), L::textColor(), TextAlignment::Center, 2);
        header->addSubview(icon);
        header->addSubview(question);

        // The web view starts 12 points below the 150-point header (150 + 12 = 162) and shares the
        // same 343-point width.
        auto web = platform::web::WebView::make(Rect(16, L::kContentTop + 162, 343, 300));
        web->setBackgroundColor(Color::whiteColor());
        web->layer().cornerRadius = 4;
        web->layer().borderWidth = 1;
        web->layer().borderColor = L::lineColor();
        // The 300-point height constraint is also passed to the screen as an outlet, so the web
        // view's height can be changed later through it.
        auto height = LayoutConstraint::constant(web, LayoutConstraint::Attribute::Height, 300);
        web->addConstraint(height);

        // The Authorise button spans y 712 to 762. It starts with an empty title and hidden
        // content state, and the screen's code fills it in.
        auto authorise = L::button(Rect(16, 712, 343, 50), "", Color::whiteColor(), L::textColor(), Font::boldSystemFont(16));
        auto empty = L::label(Rect(16, 330, 343, 60), "", Font::systemFont(16), L::secondaryTextColor(), TextAlignment::Center, 0);
        // An x of 112.5, which is (375 − 150) / 2, centres the 150-point Refresh button.
        auto refresh = L::button(Rect(112.5, 410, 150, 44), "", L::textColor(), Color::whiteColor(), Font::boldSystemFont(16));
        refresh->layer().borderWidth = 1;
        refresh->layer().borderColor = L::lineColor();

        // Addition order sets the drawing order, so the empty-state label and Refresh draw above
        // the header and the web view.
        for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{header, web, authorise, empty, refresh})
            root->addSubview(v);

        if (auto screen = std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(ownerRef)) {
            screen->setView_Auth_Icon(header);
            screen->setImg_Auth_Icon(icon);
            screen->setLabel_Title(question);
            screen->setWebView(web);
            screen->setMainWebview_HeightConstraint(height);
            screen->setBtn_Authorise(authorise);
            screen->setNoDocFoundLabel(empty);
            screen->setBtn_Refresh(refresh);
            // Each target is given both a selector name and a member pointer, and both fire on
            // touch-up inside.
            authorise->addTarget(screen, "authorizedRequestApproveAction:",
                                 &ZPPendingAuthRequestListController::authorizedRequestApproveAction, ControlEventTouchUpInside);
            refresh->addTarget(screen, "authorizeRefreshRequestAction:",
                               &ZPPendingAuthRequestListController::authorizeRefreshRequestAction, ControlEventTouchUpInside);
            // The root becomes the screen's view only here, so a screen whose nib was loaded with
            // another owner has no view.
            screen->setView(root);
        }
        return {root};
    });
}

std::shared_ptr<ZPPendingAuthRequestListController> ZPPendingAuthRequestListController::self() {
    // Works only once the screen is owned by a shared_ptr, which fromNib arranges; before that,
    // shared_from_this has no owner to share.
    return std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(shared_from_this());
}

std::string ZPPendingAuthRequestListController::sdkText(const std::string& key) {
    // SDK texts come from the session's language table, so they follow the language the session is
    // set to.
    return session()->getStringValueFromLanguageKey(key);
}

std::string ZPPendingAuthRequestListController::hostErrorMessage() {
    // This text is looked up in the host app's main bundle rather than in the SDK's language
    // table.
    return Bundle::main()->localizedString("ZEPHAL_COMMON_ERROR_MSG", "");
}

// A new manager is made on every call, so no state is shared between the callers.
std::shared_ptr<keystead::KeyPairManager> ZPPendingAuthRequestListController::newKeyPairManager() const {
    return std::make_shared<keystead::KeyPairManager>();
}

// Like newKeyPairManager, this gives each caller its own fresh instance.
std::shared_ptr<keystead::SigningManager> ZPPendingAuthRequestListController::newSigningManager() const {
    return std::make_shared<keystead::SigningManager>();
}

// ---- Life cycle ---------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::viewDidLoad() {
    ZephalBaseViewController::viewDidLoad();
    // Custom alerts left over from earlier screens are cleared before this screen shows its own.
    session()->removeCurrentCustomAlertViews();
    isDeviceSecurityChange_ = false;
    isDeviceMatch_ = false;
    isAuthButtonPressed_ = false;
    // The status and the reply start as empty Values, and storeOutcome later replaces them with
    // the server's answer.
    statusCode_ = Value("");
    responseObject_ = Value("");
    // No outcome is owed to the host yet, so a reportOutcome made now sends nothing.
    unreported_ = Outcome::None;
    isNextRequestGoingToFetchAfterSign_ = false;
    isNextRequestGoingToFetchAfterCancel_ = false;
    session()->setIsDeviceJustDeletedFromSDK(false);
    // Each load gets a fresh request object, whose delegate the disappear handlers later clear if
    // it points here.
    pendingAuthorizationRequest_ = std::make_shared<PendingAuthorization_Request>();
    // The upper-cased Cancel text is the title that showRightBarButtonItem matches when it chooses
    // the decline button.
    rightButtonTitle_ = Text::uppercase(sdkText("ZEPHAL_COMMON_CANCEL"));
    if (auto icon = img_Auth_Icon()) icon->setImage(Image::named(session()->getAbsolutePath(kHeaderImage)));
    // Server text is shown, never run: the page's own scripts stay off.
    if (auto web = webView()) web->setJavaScriptEnabled(false);
}

void ZPPendingAuthRequestListController::viewWillAppear(bool animated) {
    ZephalBaseViewController::viewWillAppear(animated);
    // The check may start a fetch or a registration. setNavigationBar then ends in
    // hideAllViewsShowRefreshBtn, so every appearance begins from the empty state with Refresh.
    checkAndProcessRegisteredDevices();
    // Records this screen as the session's currently presented controller.
    session()->setCurrentPresentController(self());
    setNavigationBar();
    // The web view's delegates are attached on every appearance, because viewDidDisappear detaches
    // them.
    initializationViewWillAppear();
}

void ZPPendingAuthRequestListController::viewDidAppear(bool animated) { ZephalBaseViewController::viewDidAppear(animated); }

void ZPPendingAuthRequestListController::viewWillDisappear(bool animated) {
    ZephalBaseViewController::viewWillDisappear(animated);
    // The screen stops answering its fetch, which the next appearance makes afresh. The
    // registration's reply still comes here: it holds the device's record, which is kept
    // whatever is shown by then.
    auto me = self();
    // The delegate is cleared only while it is this screen, so a delegate set by some other owner
    // is left in place.
    if (pendingAuthorizationRequest_ && pendingAuthorizationRequest_->delegate().lock().get() == me.get())
        pendingAuthorizationRequest_->setDelegate({});
    // The success view goes with the screen's other alerts; what its OK would have told the host
    // is told now (the device's record was kept when the reply came).
    if (auto success = std::move(customAlertviewTQW_)) {
        success->withdraw();
        session()->removeCustomAlertviewsOf(me);
        CallBackListener::send(delegate_, &CallBackListener::DeviceRegistrationSucceeded::deviceRegistrationSucceeded);
    }
    // The request that was shown is no longer before the person: its outcome, if the host has
    // not heard of it, goes to the host now.
    reportOutcome();
    hideProgress();
}

void ZPPendingAuthRequestListController::viewDidDisappear(bool animated) {
    ZephalBaseViewController::viewDidDisappear(animated);
    auto me = self();
    // The request's delegate is cleared again here in case something set it back to this screen
    // after viewWillDisappear.
    if (pendingAuthorizationRequest_ && pendingAuthorizationRequest_->delegate().lock().get() == me.get())
        pendingAuthorizationRequest_->setDelegate({});
    if (auto web = webView()) {
        // Comparing against this screen as each delegate interface means only its own
        // registrations are removed.
        if (web->navigationDelegate().get() == static_cast<platform::web::NavigationDelegate*>(this))
            web->setNavigationDelegate(nullptr);
        auto scroll = web->scrollView();
        if (scroll->delegate().get() == static_cast<ScrollViewDelegate*>(this)) scroll->setDelegate(nullptr);
    }
    hideProgress();
}

void ZPPendingAuthRequestListController::viewDidLayoutSubviews() {
    ZephalBaseViewController::viewDidLayoutSubviews();
    // The web view's laid-out height is recorded only while none has been recorded, so the first
    // layout sets the base height and later layouts leave it alone.
    if (!webViewBaseHeight_)
        if (auto web = webView()) webViewBaseHeight_ = web->frame().height();
}

void ZPPendingAuthRequestListController::didReceiveMemoryWarning() { ZephalBaseViewController::didReceiveMemoryWarning(); }

void ZPPendingAuthRequestListController::checkAndProcessRegisteredDevices() {
    // A registration of this screen still under way (an opening came back to the screen during
    // its key prompt) goes on: its reply decides, and a second one would replace its key.
    if (isRegistering()) {
        updateTitleOfTheScreen();
        showProgress();
        return;
    }
    // A non-empty secure number marks the device as a match and leads to the pending-request
    // fetch. An empty one leads to the registration settings call.
    randomNumberTemporary_ = session()->getSecureNumberFromKeyUserEmailAndServerURL();
    isDeviceMatch_ = !randomNumberTemporary_.empty();
    // The title is set before either call, so the bar shows which path is under way.
    updateTitleOfTheScreen();
    if (isDeviceMatch_) pendingAuthorizationAPI();
    else getDeviceRegistrationSettingsAPI();
}

void ZPPendingAuthRequestListController::initializationViewWillAppear() {
    auto web = webView();
    // Without a web view there is nothing to attach, and the appearance goes on with no delegates
    // set.
    if (!web) return;
    auto me = self();
    auto scroll = web->scrollView();
    // The scroll and navigation delegates are replaced only when they are not already this screen.
    // The UI delegate is always set.
    if (scroll->delegate().get() != static_cast<ScrollViewDelegate*>(this))
        scroll->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(me));
    if (web->navigationDelegate().get() != static_cast<platform::web::NavigationDelegate*>(this))
        web->setNavigationDelegate(std::static_pointer_cast<platform::web::NavigationDelegate>(me));
    web->setUIDelegate(std::static_pointer_cast<platform::web::WebUIDelegate>(me));
    scroll->setShowsHorizontalScrollIndicator(false);
}

// ---- Navigation bar ------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::setNavigationBar() {
    auto nav = navigationController();
    if (nav) {
        auto bar = nav->navigationBar();
        // The bar uses branding level 1 and its tint uses level 5, which matches the level 5 title
        // colour set in updateTitleOfTheScreen.
        bar->setBarTintColor(ZephalBrandingLevels::getLevelColor(1));
        bar->setTintColor(ZephalBrandingLevels::getLevelColor(5));
    }
    updateTitleOfTheScreen();
    setBackBtnView();
    // Left-to-right is forced at once. setBackBtnView's queued block runs on a later turn of the
    // main queue and switches the bar to right-to-left when the device is in that state.
    if (nav) nav->navigationBar()->setSemanticContentAttribute(SemanticContentAttribute::ForceLeftToRight);
    hideAllViewsShowRefreshBtn();
}

void ZPPendingAuthRequestListController::updateTitleOfTheScreen() {
    // A matched device gets the authorisation-requests title, the no-record text and Refresh.
    // Registration mode gets its own title, no empty-state text, and Retry on the same button.
    if (isDeviceMatch_) {
        title_String_ = Text::uppercase(sdkText("ZEPHAL_MENU_AUTHORISATION_REQUESTS"));
        if (auto label = noDocFoundLabel()) label->setText(sdkText("ZEPHAL_VMT_LIST_NO_RECORD"));
        if (auto refresh = btn_Refresh()) refresh->setTitle(sdkText("ZEPHAL_VMT_LIST_REFRESH"), ControlStateNormal);
    } else {
        title_String_ = Text::uppercase(sdkText("ZEPHAL_REMOTE_SIGNING_TITLE_DEVICE_REGISTRATION"));
        if (auto label = noDocFoundLabel()) label->setText("");
        if (auto refresh = btn_Refresh()) refresh->setTitle(sdkText("ZEPHAL_COMMON_RETRY"), ControlStateNormal);
    }
    if (auto nav = navigationController()) {
        // The bar is unhidden without animation every time the title changes.
        nav->setNavigationBarHidden(false, false);
        nav->navigationBar()->setTitleTextAttributes(TextAttributes{ZephalBrandingLevels::getLevelColor(5), Font::boldSystemFont(17)});
    }
    setTitle(title_String_);
}

void ZPPendingAuthRequestListController::setBackBtnView() {
    auto nav = navigationController();
    if (!nav) return;
    auto button = customButtonView();
    button->addTarget(self(), "backButtonAction:", &ZPPendingAuthRequestListController::backButtonAction, ControlEventTouchUpInside);
    navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(button));
    nav->navigationBar()->setNeedsLayout();
    // The same OS-dependent insets are applied to both the title and the image, so they stay
    // aligned.
    const EdgeInsets insets = session()->getNavigationBackButtonEdgeConstraintAccordingToOS();
    button->setTitleEdgeInsets(insets);
    button->setImageEdgeInsets(insets);
    // The size is set through the width and height constraints where they exist, and also through
    // the frame, so the button is 60 by 44 points either way.
    if (auto width = button->constraintFor(LayoutConstraint::Attribute::Width)) width->setConstant(60);
    if (auto height = button->constraintFor(LayoutConstraint::Attribute::Height)) height->setConstant(44);
    button->setFrame(Rect(button->frame().origin, Size{60, 44}));
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    std::weak_ptr<Button> weakButton = button;
    std::weak_ptr<NavigationBar> weakBar = nav->navigationBar();
    // The RTL decision is queued and all three objects are captured weakly, so a screen or bar
    // that is gone by then is skipped.
    DispatchQueue::main().async([weak, weakButton, weakBar] {
        auto screen = weak.lock();
        auto bar = weakBar.lock();
        if (!screen || !bar) return;
        if (session()->isDeviceCurrentStateisRTL(screen->view())) {
            if (auto b = weakButton.lock()) session()->changeViewAsPerRTL(b);
            bar->setSemanticContentAttribute(SemanticContentAttribute::ForceRightToLeft);
        } else {
            bar->setSemanticContentAttribute(SemanticContentAttribute::ForceLeftToRight);
        }
    });
}

std::shared_ptr<BarButtonItem> ZPPendingAuthRequestListController::currentRightBarButtonItem() {
    return navigationItem()->rightBarButtonItem();
}

// The title chooses the item. The de-registration text gives the image button, the Cancel title
// gives the decline button tinted with level 2, and any other text, such as "", gives a null item
// that clears the right slot.
void ZPPendingAuthRequestListController::showRightBarButtonItem(const std::string& title) {
    std::shared_ptr<BarButtonItem> item;
    auto me = self();
    if (title == sdkText("ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION")) {
        item = BarButtonItem::withImage(Image::named(session()->getAbsolutePath(kDeregistrationImage)), BarButtonItem::Style::Plain,
                                        TargetAction::bind(me, "showActionSheetForDeregisterDeviceSettings:",
                                                           &ZPPendingAuthRequestListController::showActionSheetForDeregisterDeviceSettings));
    } else if (title == rightButtonTitle_) {
        item = BarButtonItem::withTitle(title, BarButtonItem::Style::Plain,
                                        TargetAction::bind(me, "authorizedRequestDeclineAction:",
                                                           &ZPPendingAuthRequestListController::authorizedRequestDeclineAction));
        item->setTintColor(ZephalBrandingLevels::getLevelColor(2));
    }
    // The item is set on both the screen's navigation item and the navigation controller's item,
    // so the bar shows it whichever of the two it reads.
    navigationItem()->setRightBarButtonItem(item);
    if (auto nav = navigationController()) {
        nav->navigationItem()->setRightBarButtonItem(item);
        // The bar shows the new item at its next layout.
        nav->navigationBar()->setNeedsLayout();
    }
}

void ZPPendingAuthRequestListController::deregisterNavigationBarButton() {
    showRightBarButtonItem(sdkText("ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION"));
}

void ZPPendingAuthRequestListController::hideRightBarButtonItem() {
    if (auto nav = navigationController()) {
        nav->navigationItem()->setRightBarButtonItem(nullptr);
        nav->navigationBar()->setNeedsLayout();
    }
}

// ---- Empty states -----------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::hideAllViewsShowRefreshBtn() {
    // Passing "" clears the right item first, and a matched device then gets the de-registration
    // button in its place.
    showRightBarButtonItem("");
    if (isDeviceMatch_) deregisterNavigationBarButton();
    if (auto header = view_Auth_Icon()) header->setHidden(true);
    if (auto web = webView()) web->setHidden(true);
    if (auto authorise = btn_Authorise()) {
        authorise->setHidden(true);
        authorise->setEnabled(false);
    }
    if (auto label = noDocFoundLabel()) label->setHidden(false);
    if (auto refresh = btn_Refresh()) {
        refresh->setHidden(false);
        refresh->setEnabled(true);
    }
    // Ending the action here leaves Authorise disabled, because endRequestAction re-enables it
    // only when it is visible, and it was just hidden.
    endRequestAction();
}

// This works like hideAllViewsShowRefreshBtn, except that Refresh is hidden and disabled too, so
// only the empty-state label remains.
void ZPPendingAuthRequestListController::hideAllViews() {
    hideRightBarButtonItem();
    if (isDeviceMatch_) deregisterNavigationBarButton();
    if (auto header = view_Auth_Icon()) header->setHidden(true);
    if (auto web = webView()) web->setHidden(true);
    if (auto authorise = btn_Authorise()) {
        authorise->setHidden(true);
        authorise->setEnabled(false);
    }
    if (auto refresh = btn_Refresh()) {
        refresh->setHidden(true);
        refresh->setEnabled(false);
    }
    if (auto label = noDocFoundLabel()) label->setHidden(false);
    endRequestAction();
}

void ZPPendingAuthRequestListController::reloadTable() {
    hideProgress();
    hideAllViewsShowRefreshBtn();
}

// Refresh just asks for the pending requests again, whichever mode the screen is in.
void ZPPendingAuthRequestListController::authorizeRefreshRequestAction(std::shared_ptr<Button>) { pendingAuthorizationAPI(); }

// ---- Alerts --------------------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::showAlertCustomview(const Value& message, std::int64_t tag, std::int64_t customizedTag) {
    // The card is tied to the opening the screen serves now.
    showCard(message, tag, opening(), customizedTag);
}

void ZPPendingAuthRequestListController::processingOnRequestTimeOut(const Value& message, ZephalOpenings::Count decided) {
    // Progress is hidden for the given opening, and the card is posted on a later main-queue turn,
    // which a released screen skips.
    hideProgress(decided);
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::main().async([weak, message, decided] {
        if (auto screen = weak.lock()) screen->showCard(message, REQUEST_TIMEOUT_ALERT_TAG, decided);
    });
}

void ZPPendingAuthRequestListController::requestTimeOutFromServer(const Value& message, ZephalOpenings::Count decided) {
    processingOnRequestTimeOut(message, decided);
}

void ZPPendingAuthRequestListController::reloadTableOnFailure(const Value& message, ZephalOpenings::Count decided) {
    hideProgress(decided);
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::main().async([weak, message, decided] {
        auto screen = weak.lock();
        if (!screen) return;
        // The empty state is for the request the failed step acted on: a screen that has come
        // back to a newer opening shows what that opening fetched.
        if (screen->mayShow(decided)) screen->hideAllViewsShowRefreshBtn();
        screen->showCard(message, POP_ON_FAILURE_TAG, decided);
    });
}

// Unlike reloadTableOnFailure, this leaves the views as they are and shows only the card.
void ZPPendingAuthRequestListController::reloadTableOnFailureFromServer(const Value& message, ZephalOpenings::Count decided) {
    hideProgress(decided);
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::main().async([weak, message, decided] {
        if (auto screen = weak.lock()) screen->showCard(message, POP_ON_FAILURE_TAG, decided);
    });
}

void ZPPendingAuthRequestListController::showToastMessage(const std::string& message) {
    platform::support::ToastView::show(message, view());
}

void ZPPendingAuthRequestListController::customAlertOkButtonAction(std::shared_ptr<Button> sender) {
    // A null sender becomes −1, which stands for no button.
    const long tag = sender ? sender->tag() : -1;
    // Whatever action brought the alert up ends with its OK; a push held while it was read goes
    // on after what the OK does.
    auto read = std::move(cardRead_);
    endRequestAction();
    // A card the screen no longer answers still ends the action, and then nothing else happens.
    if (!answersCard(tag)) return;
    switch (tag) {
        case POP_CONTROLLER_TAG:
            popToPreviousViewController();
            break;
        case POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE:
            // The return is queued first and happens after the callback.
            popToPreviousViewController();
            sendDeviceRegistrationFailed();
            break;
        case POP_ON_FAILURE_TAG:
        case POP_SIGN_CANCEL_SUCCESS_TAG:
            // With keepFollowUp set, a later moveBackIfRequired takes the cancel branch, reports
            // the outcome and returns to the host.
            keepFollowUp();
            pendingAuthorizationAPI();
            break;
        case DEREGISTER_SUCCESS_ALERT_TAG:
            // The de-registration request is made only after the person confirms the success card
            // with OK.
            deRegisterDeviceRequest();
            break;
        case REQUEST_TIMEOUT_ALERT_TAG:
            hideProgress();
            break;
        default:
            break;
    }
}

void ZPPendingAuthRequestListController::alertLeftUnanswered(long tag) {
    // A dismissed card drops any read it held, and the action it belonged to ends.
    cardRead_.reset();
    endRequestAction();
    switch (tag) {
        case POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE:
            sendDeviceRegistrationFailed();
            break;
        case POP_ON_FAILURE_TAG:
        case POP_SIGN_CANCEL_SUCCESS_TAG:
            // The fetch the next appearance makes is the follow-up; the host hears of the
            // outcome now, as the screen is no longer before the person.
            keepFollowUp();
            reportOutcome();
            break;
        case DEREGISTER_SUCCESS_ALERT_TAG:
            // Nobody agreed to de-register: the next signature finds out afresh.
            isDeviceSecurityChange_ = false;
            break;
        default:
            // A return to the host, or an alert that only informed: nothing beyond the screen.
            break;
    }
}

void ZPPendingAuthRequestListController::keepFollowUp() {
    // The cancel flag is raised and the sign flag cleared, so moveBackIfRequired takes exactly one
    // branch.
    isNextRequestGoingToFetchAfterCancel_ = true;
    isNextRequestGoingToFetchAfterSign_ = false;
}

void ZPPendingAuthRequestListController::clickedButtonAtIndex(const std::shared_ptr<AlertView>& alertView, long buttonIndex) {
    if (!alertView) return;
    switch (alertView->tag()) {
        case DECLINE_ALERT_TAG: {
            // YES declines the request the confirmation asked about, for the opening it was
            // asked under (a newer opening took the confirmation down).
            const std::string asked = std::exchange(declineAsked_, std::string());
            // The decline goes ahead only on YES, with no newer opening, a non-empty request, and
            // no other action under way.
            if (buttonIndex != 1 || ZephalOpenings::since(declineOpening_) || asked.empty() || !beginRequestAction()) return;
            if (networkConnection()) {
                // The overlay goes up with the cancel.
                cancelAuthSignRequest(asked, declineOpening_);
            } else {
                // Offline, the action stays under way until the timeout card's OK ends it.
                showAlertCustomview(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), REQUEST_TIMEOUT_ALERT_TAG);
            }
            break;
        }
        case DEREGISTER_ALERT_TAG:
            if (buttonIndex == 1) deRegisterDeviceRequest();
            break;
        case DEREGISTER_SUCCESS_ALERT_TAG:
            // The success card returns to the root of the navigation stack, not to the host's last
            // screen.
            if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
            break;
        default:
            break;
    }
}

// ---- One action on the request at a time ---------------------------------------------------------------

bool ZPPendingAuthRequestListController::beginRequestAction() {
    // Only one action on the request may run at a time; a second one is refused, and Authorise
    // stays disabled meanwhile.
    if (requestActionUnderWay_) return false;
    requestActionUnderWay_ = true;
    if (auto authorise = btn_Authorise()) authorise->setEnabled(false);
    return true;
}

void ZPPendingAuthRequestListController::endRequestAction() {
    // Calling this with no action under way does nothing, so the many paths that call it can
    // repeat it safely.
    if (!requestActionUnderWay_) return;
    requestActionUnderWay_ = false;
    // Authorise is re-enabled only while it is visible, so an empty state leaves it off.
    if (auto authorise = btn_Authorise(); authorise && !authorise->isHidden()) authorise->setEnabled(true);
}

// ---- Return to the host and the host callbacks ----------------------------------------------------------

void ZPPendingAuthRequestListController::popToPreviousViewController() {
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    // Decided for the opening the screen serves: once a newer one exists (a push opened the SDK
    // again before this turn, or before this call) it owns the stack and comes back to this
    // screen itself (also when it already has, and this screen is the top again); popping to the
    // host would take its screens away in the middle of their calls, and the pushed request would
    // never show.
    const ZephalOpenings::Count decided = opening();
    DispatchQueue::main().async([weak, decided] {
        // A newer opening than the one recorded cancels the return.
        if (ZephalOpenings::since(decided)) return;
        auto screen = weak.lock();
        auto nav = screen ? screen->navigationController() : nullptr;
        if (!nav) return;
        // The return goes to the host's last view controller, without animation.
        if (auto host = session()->getLastViewControllerOfApp(screen)) nav->popToViewController(host, false);
    });
}

void ZPPendingAuthRequestListController::backButtonAction(std::shared_ptr<Button>) {
    // The screen's own cards are removed before it leaves, so none of them outlives it.
    removeOwnCards();
    popToPreviousViewController();
}

void ZPPendingAuthRequestListController::storeOutcome(const Value& reply, const Value& status, Outcome kind, bool reported) {
    // Any earlier unreported outcome goes out first, with its own reply and status, so the new one
    // does not overwrite it. For example, an Authorised outcome still pending when a Cancelled one
    // arrives is sent as authorised before the new values are stored.
    reportOutcome();
    responseObject_ = reply;
    statusCode_ = status;
    // An outcome the host has already been told about is not kept as owed.
    unreported_ = reported ? Outcome::None : kind;
}

void ZPPendingAuthRequestListController::reportOutcome() {
    // The owed outcome is cleared before sending, so a call made while sending finds nothing more
    // to report.
    const Outcome kind = std::exchange(unreported_, Outcome::None);
    if (kind == Outcome::None) return;
    // Any owed outcome other than Authorised is sent as cancelled.
    if (kind == Outcome::Authorised) sendRequestAuthorised(responseObject_, statusCode_);
    else sendRequestCancelled(responseObject_, statusCode_);
}

void ZPPendingAuthRequestListController::sendRequestAuthorised(const Value& reply, const Value& status) {
    CallBackListener::send(delegate_, &CallBackListener::RequestAuthorised::requestAuthorised, reply, status);
}

void ZPPendingAuthRequestListController::sendDeviceRegistrationFailed() {
    // The failure callback carries the last stored reply and status.
    CallBackListener::send(delegate_, &CallBackListener::DeviceRegistrationFailed::deviceRegistrationFailed, responseObject_,
                           statusCode_);
}

void ZPPendingAuthRequestListController::sendRequestCancelled(const Value& reply, const Value& status) {
    CallBackListener::send(delegate_, &CallBackListener::RequestCancelled::requestCancelled, reply, status);
}

void ZPPendingAuthRequestListController::moveBackIfRequired() {
    // Either flag leads to one report and one return to the host; with neither flag set, the
    // screen stays where it is.
    if (isNextRequestGoingToFetchAfterSign_) {
        reportOutcome();
        isNextRequestGoingToFetchAfterSign_ = false;
        popToPreviousViewController();
    } else if (isNextRequestGoingToFetchAfterCancel_) {
        isNextRequestGoingToFetchAfterCancel_ = false;
        reportOutcome();
        popToPreviousViewController();
    }
}

}  // namespace zephal
