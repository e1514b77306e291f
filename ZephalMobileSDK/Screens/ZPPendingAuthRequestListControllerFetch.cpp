// The pending-authorisation screen: fetching the pending request, reading it and showing its
// display text in the web view.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "ZephalMobileSDK/CommonFiles/SessionAccess.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalRequestTitle.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"

namespace zephal {

using namespace platform::ui;
using platform::foundation::DispatchQueue;

namespace {

// How long the screen waits after showing a request before its check.
constexpr double kAuthorisationDialogDelay = 0.2;
// The web view grows by this much a line of display text, at most kMaxLines lines.
constexpr double kHeightPerLine = 10;
constexpr long kMaxLines = 10;
constexpr double kZoomScale = 6.0;

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Base64 as a strict decoder takes it: whole quanta of the alphabet, padding only at the end.
bool isStrictBase64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!isBase64Character(text[i])) return false;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Valid UTF-8 without control characters other than tabs and line breaks.
bool isPrintableUtf8(const std::string& text) {
    if (!Text::isValidUtf8(text)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
        if (u_charType(c) == U_CONTROL_CHAR && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

// Whether Base64 text is evidently an encoding rather than plain text: it carries padding,
// "+" or "/", or digits among its letters; or what it decodes to is markup (it starts with
// "<" after blanks) or holds blanks (words, a sentence).
bool isEvidentlyEncoded(const std::string& text, const std::string& decoded) {
    if (text.find_first_of("=+/") != std::string::npos) return true;
    const bool digits = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool letters = std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    if (digits && letters) return true;
    const auto first = std::find_if_not(decoded.begin(), decoded.end(), isBlank);
    if (first != decoded.end() && *first == '<') return true;
    return std::any_of(decoded.begin(), decoded.end(), isBlank);
}

}  // namespace

// ---- The fetch -----------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::pendingAuthorizationAPI() {
    if (!networkConnection()) {
        hideProgress();
        showAlertCustomview(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), POP_CONTROLLER_TAG);
        return;
    }
    showProgress();
    auto me = self();
    // Each fetch is a request of its own, and the one before it (still on its way when this
    // screen fetches again on coming back) answers nobody: its reply dates from before this fetch,
    // and taken for this one's, an old "nothing" would send this screen back to the host while
    // the newer fetch brings the request that a push announced.
    if (pendingAuthorizationRequest_) pendingAuthorizationRequest_->setDelegate({});
    pendingAuthorizationRequest_ = std::make_shared<PendingAuthorization_Request>();
    pendingAuthorizationRequest_->setDelegate(std::static_pointer_cast<PendingAuthorization_RequestDelegate>(me));
    pendingAuthorizationRequest_->getPendingAuthListRequest(me);
}

bool ZPPendingAuthRequestListController::showsFetch(const std::shared_ptr<PendingAuthorization_Request>& fetch) const {
    return fetch && fetch == pendingAuthorizationRequest_ && mayShow();
}

void ZPPendingAuthRequestListController::PendingAuthRequestListResponse(const Value& response, const Value& statusCode) {
    // Only the newest fetch of a screen that has not disappeared since gets here (the screen
    // stops being the delegate of every other). What the reply leads to on a later turn of the
    // main queue is for this fetch: a push may land before that turn (covering the screen), and
    // the opening it makes may come back to the screen and fetch again.
    const auto fetch = pendingAuthorizationRequest_;
    const std::int64_t status = statusCode.integerValue();
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    if (status == 200 && response.isDictionary()) {
        responseObjectDictonaryObject_ = response;
        isAuthButtonPressed_ = false;
        DispatchQueue::main().async([weak, fetch] {
            auto screen = weak.lock();
            if (!screen || !screen->showsFetch(fetch)) return;
            screen->processAuthSigningResponse(screen->responseObjectDictonaryObject_);
            screen->showHideNoDocumentAndPerformAction();
        });
        return;
    }
    if (status == 200) {
        hideProgress();
        showAlertCustomview(response, REQUEST_TIMEOUT_ALERT_TAG);
        return;
    }
    if (status == 0) {
        hideProgress();
        DispatchQueue::main().async([weak, fetch, response] {
            auto screen = weak.lock();
            if (!screen || !screen->showsFetch(fetch)) return;
            screen->showAlertCustomview(response, REQUEST_TIMEOUT_ALERT_TAG);
        });
        return;
    }
    // Nothing to show ("300" for an empty reply, refusals, errors).
    moveBackIfRequired();
    hideAllViewsShowRefreshBtn();
    if (isDeviceMatch_) {
        hideProgress();
        return;
    }
    if (!drawDeviceId()) return;
    keypainGenerationWithPrerequisiteChecks();
}

// ---- Reading the request ---------------------------------------------------------------------------

void ZPPendingAuthRequestListController::processAuthSigningResponse(const Value& record) {
    processOnAuthSigningRequestData(record.get("request"), Approval::requestId(record), record.get("hash_algorithm"));
}

void ZPPendingAuthRequestListController::processOnAuthSigningRequestData(const Value& request, const std::string& requestId,
                                                                         const Value& hashAlgorithm) {
    shown_ = Approval::read(request, requestId, hashAlgorithm);
    displayText_ = decodeIfDataEncoded(shown_.displayText);
}

std::string ZPPendingAuthRequestListController::decodeIfDataEncoded(const std::string& text) {
    if (!isStrictBase64(text)) return text;
    auto bytes = platform::foundation::Base64::decode(text);
    if (!bytes) return text;
    std::string decoded(bytes->begin(), bytes->end());
    // Text that merely looks like Base64 (a plain word such as "Sign") stays as it is: what
    // the person sees is what they sign.
    if (!isPrintableUtf8(decoded) || !isEvidentlyEncoded(text, decoded)) return text;
    return decoded;
}

// ---- Showing the request -------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::showHideNoDocumentAndPerformAction() {
    endRequestAction();
    if (responseObjectDictonaryObject_.size() == 0) {
        hideAllViews();
        return;
    }
    if (auto header = view_Auth_Icon()) header->setHidden(false);
    if (auto web = webView()) web->setHidden(false);
    if (auto label = noDocFoundLabel()) label->setHidden(true);
    if (auto refresh = btn_Refresh()) {
        refresh->setHidden(true);
        refresh->setEnabled(false);
    }
    if (auto authorise = btn_Authorise()) {
        authorise->setHidden(false);
        authorise->setEnabled(true);
        authorise->setBackgroundColor(ZephalBrandingLevels::getLevelColor(2));
        authorise->setTitleColor(ZephalBrandingLevels::getLevelColor(5), ControlStateNormal);
        authorise->setTitle(Text::uppercase(sdkText("ZEPHAL_COMMON_AUTHORISE")), ControlStateNormal);
    }
    if (auto title = label_Title()) title->setText(ZephalRequestTitle::get());

    if (!displayText_.empty()) {
        updateViewAuthorizeBtnYConstraints();
        if (auto web = webView()) web->setHidden(false);
        webviewReloadData();
    } else {
        if (auto web = webView()) web->setHidden(true);
        hideProgress();
    }
    showRightBarButtonItem(rightButtonTitle_);

    if (!shown_.xml) {
        // A request that is no XML, or has no display text, cannot be authorised; it can
        // still be declined.
        if (auto authorise = btn_Authorise()) {
            authorise->setHidden(true);
            authorise->setEnabled(false);
        }
        showAlertCustomview(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), REQUEST_TIMEOUT_ALERT_TAG);
    }

    // The check is for the request this fetch brought: by then the screen may have fetched
    // again (an opening that came back to it), and its overlay is that fetch's.
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::main().asyncAfter(kAuthorisationDialogDelay, [weak, fetch = pendingAuthorizationRequest_] {
        auto screen = weak.lock();
        if (screen && screen->showsFetch(fetch)) screen->toShowAuthorisationDialog();
    });
}

void ZPPendingAuthRequestListController::toShowAuthorisationDialog() {
    if (isDeviceMatch_) {
        showRightBarButtonItem(rightButtonTitle_);
        // An action the person started on the request within the check's delay (AUTHORISE, whose
        // key prompt may have held this turn back until it was answered) has the overlay now: its
        // end takes it down.
        if (!requestActionUnderWay_) hideProgress();
        return;
    }
    if (!useStoredDeviceIdOrDrawOne()) return;
    keypainGenerationWithPrerequisiteChecks();
}

// ---- The web view ----------------------------------------------------------------------------------------

double ZPPendingAuthRequestListController::calculateTheHeightOfTheWebview(double baseHeight) const {
    Label measure;
    measure.setText(displayText_);
    const double width = measure.intrinsicContentSize().width;
    const double screenWidth = Screen::main().bounds().width();
    const long lines = screenWidth > 0 ? std::lround(width / screenWidth) : 0;
    const double extra = lines <= kMaxLines ? static_cast<double>(lines) * kHeightPerLine : kMaxLines * kHeightPerLine;
    return baseHeight + extra;
}

void ZPPendingAuthRequestListController::updateViewAuthorizeBtnYConstraints() {
    auto web = webView();
    if (!web) return;
    if (!webViewBaseHeight_) webViewBaseHeight_ = web->frame().height();
    Label measure;
    measure.setText(displayText_);
    const double screenWidth = Screen::main().bounds().width();
    const long lines = screenWidth > 0 ? std::lround(measure.intrinsicContentSize().width / screenWidth) : 0;
    web->scrollView()->setScrollEnabled(lines > kMaxLines);
    const double height = calculateTheHeightOfTheWebview(*webViewBaseHeight_);
    const Rect frame = web->frame();
    web->setFrame(Rect(frame.origin, Size{frame.width(), height}));
    if (auto constraint = mainWebview_HeightConstraint()) constraint->setConstant(height);
    web->layoutIfNeeded();
}

void ZPPendingAuthRequestListController::webviewReloadData() {
    auto web = webView();
    if (!web) return;
    // Loaded in the turn that shows the web view: until then it holds the text of the request
    // shown before (the one just answered, after an approval), and anything drawn on a turn in
    // between (the display's look now and then) would show that request again with AUTHORISE.
    web->loadHTMLString(displayText_, std::nullopt);
    web->scrollView()->setZoomScale(kZoomScale);
}

platform::web::NavigationActionPolicy ZPPendingAuthRequestListController::decidePolicyForNavigationAction(
    const std::shared_ptr<platform::web::WebView>&, const platform::web::NavigationAction& action) {
    // Only the display text this screen loads; the page cannot take the view anywhere else.
    const bool ownText = action.navigationType == platform::web::NavigationType::Other && action.url == "about:blank";
    return ownText ? platform::web::NavigationActionPolicy::Allow : platform::web::NavigationActionPolicy::Cancel;
}

void ZPPendingAuthRequestListController::didStartProvisionalNavigation(const std::shared_ptr<platform::web::WebView>&,
                                                                        const std::shared_ptr<platform::web::Navigation>&) {
    showProgress();
}

void ZPPendingAuthRequestListController::didFinishNavigation(const std::shared_ptr<platform::web::WebView>& webView,
                                                              const std::shared_ptr<platform::web::Navigation>&) {
    if (webView) webView->evaluateJavaScript(kTextSizeScript);
    hideProgress();
}

void ZPPendingAuthRequestListController::scrollViewDidScroll(const std::shared_ptr<ScrollView>& scrollView) {
    if (!scrollView) return;
    const Point offset = scrollView->contentOffset();
    if (offset.x > 0) scrollView->setContentOffset(Point{0, offset.y});
}

}  // namespace zephal
