/*
 * Runs the code scanner. The nib loader builds the top bar and the info panel and wires them into
 * the owning controller. viewDidLoad starts the camera and lays its preview under those views, and
 * captureOutput receives each batch of detections on the main queue. A detection that passes the
 * type and text checks either goes to the delegate at once or, in verification mode, is sent
 * through sendQRVerification_Request, whose answer arrives in qrCodeVerification_Response.
 * codeTaken_ gates captureOutput and verifying_ gates the back arrow. The alert's OK either clears
 * codeTaken_ and resumes the camera or leaves as back does. viewWillAppear styles the bar and may
 * raise it to the tall height.
 */
#include "ZephalMobileSDK/Screens/QRScannerController.h"

#include <algorithm>
#include <iostream>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/support/ToastView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "ZephalMobileSDK/CommonFiles/SessionAccess.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
namespace media = platform::media;
using L = ZephalNibLayout;

namespace {

// A line for the standard output (never one with a scanned text in it).
void print(const std::string& line) { std::cout << line << std::endl; }

// A prefix test: rfind starting at position 0 can only match at the start, so any model name
// beginning with "iPhone" counts.
bool isPhone() { return platform::device::DeviceProfile::current().model().rfind("iPhone", 0) == 0; }

// The nib's top bar: the status bar's 20 points and a 44-point row with the back button and
// the title.
constexpr double kNibTopBarHeight = 64;
// The row sits along the bar's bottom edge, so its top is the bar height minus 44: 64 − 44 = 20 in
// the nib, 100 − 44 = 56 when raised.
constexpr double kBarRowHeight = 44;

}  // namespace

// ---- Creation ------------------------------------------------------------------------------------

QRScannerController::QRScannerController() : captureSession_(media::CaptureSession::create()) {}

// Both constructors create the capture session up front, so captureVideo, captureOutput and
// viewWillDisappear use it without a null check.
QRScannerController::QRScannerController(std::string nibName, std::shared_ptr<Bundle> bundle)
    : ZephalBaseViewController(std::move(nibName), std::move(bundle)), captureSession_(media::CaptureSession::create()) {}

// The nib name and bundle are passed to the base controller, which loads the view and runs the
// registered loader with this controller as owner.
std::shared_ptr<QRScannerController> QRScannerController::fromNib() {
    return std::make_shared<QRScannerController>(kNibName, session()->loadBundleResource());
}

// shared_from_this requires the controller to be owned by a shared_ptr already, as fromNib and
// make_shared give; it is used to hand itself out as delegate and presenter.
std::shared_ptr<QRScannerController> QRScannerController::self() {
    return std::static_pointer_cast<QRScannerController>(shared_from_this());
}

// Built once on first call and shared afterwards; the same list is given to the metadata output
// and used again in captureOutput to filter detections.
const std::vector<std::string>& QRScannerController::supportedCodeTypes() {
    static const std::vector<std::string> types = {
        media::MetadataObjectTypeUPCECode,   media::MetadataObjectTypeCode39Code,
        media::MetadataObjectTypeCode39Mod43Code, media::MetadataObjectTypeCode93Code,
        media::MetadataObjectTypeCode128Code, media::MetadataObjectTypeEAN8Code,
        media::MetadataObjectTypeEAN13Code,  media::MetadataObjectTypeAztecCode,
        media::MetadataObjectTypePDF417Code, media::MetadataObjectTypeITF14Code,
        media::MetadataObjectTypeDataMatrixCode, media::MetadataObjectTypeInterleaved2of5Code,
        media::MetadataObjectTypeQRCode,
    };
    return types;
}

// The phone screen: the camera's picture fills it (the preview goes in at load); over it a
// dark top bar with the back arrow and the title, and near the bottom a rounded panel with the
// information text.
void QRScannerController::registerNib(const std::shared_ptr<Bundle>& bundle) {
    // Wiring, including the back button's target, happens only when the owner is a
    // QRScannerController; otherwise the views are built but inert.
    bundle->registerNib(kNibName, [](const platform::foundation::ObjectRef& ownerRef) -> std::vector<platform::foundation::ObjectRef> {
        auto root = std::make_shared<View>(Rect(0, 0, L::kScreenWidth, L::kScreenHeight));
        root->setBackgroundColor(Color::black());

        auto topbar = std::make_shared<View>(Rect(0, 0, L::kScreenWidth, kNibTopBarHeight));
        topbar->setBackgroundColor(Color::rgb255(0x23, 0x23, 0x23, 0.9));
        // The controller keeps this constraint only weakly, and setNavigationBarSizeHeight raises
        // its constant to change the bar's height.
        auto height = LayoutConstraint::constant(topbar, LayoutConstraint::Attribute::Height, kNibTopBarHeight);
        topbar->addConstraint(height);
        auto back = Button::withType(Button::Type::Custom);
        back->setFrame(Rect(8, kNibTopBarHeight - kBarRowHeight, 44, kBarRowHeight));
        auto arrow = Image::named(L::imagePath(ZEPHAL_IMAGE_BACK_ARROW));
        // Without the image the button gets no image at all; template rendering lets
        // viewWillAppear recolour the arrow through its tint.
        back->setImage(arrow ? arrow->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate) : nullptr, ControlStateNormal);
        back->setAccessibilityIdentifier("QRScannerBack");
        // The title starts at x = 60 and is 120 points narrower than the screen, leaving 60 points
        // on each side.
        auto title = L::label(Rect(60, kNibTopBarHeight - kBarRowHeight, L::kScreenWidth - 120, kBarRowHeight), "",
                              Font::boldSystemFont(17), Color::whiteColor(), TextAlignment::Center);
        topbar->addSubview(back);
        topbar->addSubview(title);

        // The panel is 96 points tall, with a 16-point margin above a 34-point strip at the
        // screen's bottom: its y is screen height − 146.
        auto info = std::make_shared<View>(Rect(16, L::kScreenHeight - 34 - 16 - 96, L::kScreenWidth - 32, 96));
        info->setBackgroundColor(Color::rgba(0, 0, 0, 0.6));
        info->layer().cornerRadius = 8;
        // The label is inset 12 points on each side of the panel (panel width minus 24), and 0
        // lines lets the text wrap without limit.
        auto message = L::label(Rect(12, 8, L::kScreenWidth - 32 - 24, 80), "", Font::systemFont(15), Color::whiteColor(),
                                TextAlignment::Center, 0);
        info->addSubview(message);

        root->addSubview(topbar);
        root->addSubview(info);

        if (auto owner = std::dynamic_pointer_cast<QRScannerController>(ownerRef)) {
            owner->setView(root);
            owner->setTopbar(topbar);
            owner->setTabbarHeightConstraint(height);
            owner->setBackButton(back);
            owner->setTitleLabel(title);
            owner->setQRCodeInfoMessageView(info);
            owner->setQRCodeInfoMessageLabel(message);
            back->addTarget(owner, "backButtonActionWithSender:", &QRScannerController::backButtonActionWithSender,
                            ControlEventTouchUpInside);
        }
        return {root};
    });
}

// ---- Life cycle ----------------------------------------------------------------------------------

void QRScannerController::viewDidLoad() {
    // The camera is started after the base class has loaded the view, because captureVideo adds
    // the preview to view().
    ZephalBaseViewController::viewDidLoad();
    captureVideo();
}

void QRScannerController::viewWillAppear(bool animated) {
    ZephalBaseViewController::viewWillAppear(animated);
    // Each time it appears the scanner becomes the SDK's current presenting controller, which is
    // where the SDK's later alerts and progress go.
    session()->setCurrentPresentController(self());
    if (backButton_) backButton_->setTintColor(ZephalBrandingLevels::getLevelColor(2));
    adjustNavigationBarSize();
    if (titleLabel_) {
        // Without a title text the label is cleared, not left as it was.
        titleLabel_->setText(titleLabelText_ ? Text::uppercase(*titleLabelText_) : std::string());
        titleLabel_->setTextColor(ZephalBrandingLevels::getLevelColor(5));
    }
    // The info panel stays only in verification mode and shows the descriptive text there;
    // isVerificationMode has already checked that the text is present, so the dereference is
    // reached only with a value.
    if (!isVerificationMode()) {
        if (QRCodeInfoMessageView_) QRCodeInfoMessageView_->setHidden(true);
    } else if (QRCodeInfoMessageLabel_) {
        QRCodeInfoMessageLabel_->setText(*QRDescriptiveText_);
    }
    // Mirrors the back button only when the view is laid out right to left.
    if (backButton_ && session()->isDeviceCurrentStateisRTL(view())) session()->changeViewAsPerRTL(backButton_);
}

void QRScannerController::viewWillDisappear(bool animated) {
    ZephalBaseViewController::viewWillDisappear(animated);
    // Only stops the camera; nothing here restarts it when the view appears again.
    captureSession_->stopRunning();
}

// ---- Camera --------------------------------------------------------------------------------------

void QRScannerController::captureVideo() {
    // Without a camera, or if its input cannot be made, the method returns before the preview and
    // the frame view exist; captureOutput checks qrCodeFrameView_ and the preview layer for null
    // because of this.
    auto device = media::CaptureDevice::defaultDeviceWithMediaType(media::MediaTypeVideo);
    if (!device) {
        print("input device error");
        return;
    }
    std::string error;
    auto input = media::CaptureDeviceInput::deviceInputWithDevice(device, &error);
    if (!input) {
        print(error);
        return;
    }
    captureSession_->addInput(input);
    auto output = std::make_shared<media::CaptureMetadataOutput>();
    captureSession_->addOutput(output);
    // The controller is its own detection delegate, and detections arrive on the main queue, so
    // captureOutput may touch views directly.
    output->setMetadataObjectsDelegate(std::static_pointer_cast<media::MetadataOutputObjectsDelegate>(self()),
                                       &platform::foundation::DispatchQueue::main());
    output->setMetadataObjectTypes(supportedCodeTypes());

    const Rect screen = Screen::main().bounds();
    // The preview fills the whole screen, and aspect-fill crops rather than letterboxes the camera
    // picture.
    videoPreviewLayer_ = media::CapturePreviewLayer::layerWithSession(captureSession_);
    videoPreviewLayer_->setVideoGravity(media::LayerVideoGravityResizeAspectFill);
    videoPreviewLayer_->setFrame(Rect(0, 0, screen.width(), screen.height()));
    auto root = view();
    // The preview is added after the nib's views and so covers them; the two calls below raise the
    // top bar and the info panel back above it.
    root->addSubview(videoPreviewLayer_);
    captureSession_->startRunning();
    if (topbar_) root->bringSubviewToFront(topbar_);
    if (QRCodeInfoMessageView_) root->bringSubviewToFront(QRCodeInfoMessageView_);
    // The frame view is added last, so it sits above the preview, the bar and the panel.
    initializeQRCodeFrame();
}

void QRScannerController::initializeQRCodeFrame() {
    // It starts with an empty rectangle and hidden; captureOutput gives it each detection's
    // bounds.
    qrCodeFrameView_ = std::make_shared<View>(Rect());
    // An empty frame shows nothing, its border included.
    qrCodeFrameView_->setHidden(true);
    qrCodeFrameView_->layer().borderColor = Color::rgba(0, 1, 0);
    qrCodeFrameView_->layer().borderWidth = 3.0;
    // It is drawn over the screen, so it must not take touches meant for the views beneath it.
    qrCodeFrameView_->setUserInteractionEnabled(false);
    auto root = view();
    root->addSubview(qrCodeFrameView_);
    root->bringSubviewToFront(qrCodeFrameView_);
}

void QRScannerController::deinitializeQRCodeFrame() {
    // Only removes the frame view from its parent; the member still holds it.
    if (qrCodeFrameView_) qrCodeFrameView_->removeFromSuperview();
}

void QRScannerController::captureOutput(media::CaptureMetadataOutput&, const media::MetadataObjects& metadataObjects,
                                        const std::shared_ptr<media::CaptureConnection>&) {
    // A code is being verified, or the scanner is on its way out: nothing is sent twice.
    if (codeTaken_) return;
    // An empty batch means nothing is in view, so the green frame is collapsed and hidden.
    if (metadataObjects.empty()) {
        if (qrCodeFrameView_) {
            qrCodeFrameView_->setFrame(Rect());
            qrCodeFrameView_->setHidden(true);
        }
        return;
    }
    // Only the first detection of a batch is considered; one of a type outside supportedCodeTypes
    // is dropped without touching the frame.
    const auto& object = metadataObjects.front();
    const auto& types = supportedCodeTypes();
    if (!object || std::find(types.begin(), types.end(), object->type()) == types.end()) return;
    if (videoPreviewLayer_ && qrCodeFrameView_) {
        // The detection's bounds are converted into the preview layer's coordinates before they
        // frame the code on screen; an empty result hides the frame.
        if (auto converted = videoPreviewLayer_->transformedMetadataObjectForMetadataObject(object)) {
            qrCodeFrameView_->setFrame(converted->bounds());
            qrCodeFrameView_->setHidden(converted->bounds().isEmpty());
        }
    }
    // A code without text leaves the frame drawn but takes nothing, so scanning continues.
    if (!object->stringValue()) {
        print("Not a valid QR code/QR type not supported");
        return;
    }
    barcodeRawValue_ = *object->stringValue();
    // In verification mode the text goes to the service as read, with no blank check; the camera
    // stops and codeTaken_ blocks further detections until the alert's OK clears it.
    if (isVerificationMode()) {
        codeTaken_ = true;
        captureSession_->stopRunning();
        sendQRVerification_Request();
        return;
    }
    // In plain-reader mode a blank or whitespace-only text shows a toast and returns without
    // setting codeTaken_, so the next detection is still taken.
    if (Text::trimBlanksAndTabs(barcodeRawValue_).empty()) {
        platform::support::ToastView::show(sdkText("ZEPHAL_APP_SETTINGS_ERROR_INVALID_ULR"), view());
        return;
    }
    codeTaken_ = true;
    captureSession_->stopRunning();
    // A plain read passes an empty Value as the response; the scanner closes even if no delegate
    // is set.
    if (auto d = delegate()) d->barcodeReadWithBarcode(barcodeRawValue_, Value(""));
    dismissViewControllerAnimated(true);
}

// ---- Verification --------------------------------------------------------------------------------

void QRScannerController::sendQRVerification_Request() {
    // Without a network the alert gets tag 1 and the method returns; the camera stays stopped and
    // codeTaken_ stays set, and the alert's OK then leaves through backButtonActionWithSender.
    if (!networkConnection()) {
        showAlertCustomviewWithAlertMessage(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), kAlertTagNoNetwork);
        return;
    }
    showProgress();
    // The body pairs the stored user id with the scanned text under the keys "user_id" and
    // "qr_code".
    const Value userId = getDataFromDefaults(ZEPHAL_USERID);
    Value body;
    body.set("user_id", userId);
    body.set("qr_code", Value(barcodeRawValue_));
    auto request = std::make_shared<QRCodeVerification_Request>();
    request->setDelegate(std::static_pointer_cast<QRCodeVerification_ResponseDelegate>(self()));
    // Set before the request goes out, so the back arrow is already blocked if the answer comes
    // back at once.
    verifying_ = true;
    request->qrCodeVerificationRequest(body, self());
}

void QRScannerController::qrCodeVerification_Response(const Value& response, const Value& statusCode) {
    // verifying_ is cleared before anything else, so the back arrow works again whatever the
    // outcome.
    verifying_ = false;
    hideProgress();
    // Only status 200 counts as verified; any other status shows the response itself as the alert
    // message, with tag 3.
    if (statusCode.integerValue() == 200) {
        // The verified code reaches the screen that opened the scanner whatever is shown (it
        // keeps the tokens); the toast and the closing only while the scanner is still up.
        const bool shown = mayShow();
        if (auto d = delegate()) d->barcodeReadWithBarcode(barcodeRawValue_, response);
        if (!shown) return;
        platform::support::ToastView::show(sdkText("ZEPHAL_QR_CODE_VERIFIED"), view());
        dismissViewControllerAnimated(true);
        return;
    }
    showAlertCustomviewWithAlertMessage(response, kAlertTagRefused);
}

// Every alert goes through showCard, which receives the tag that customAlertOkButtonAction later
// reads from the OK button.
void QRScannerController::showAlertCustomviewWithAlertMessage(const Value& message, std::int64_t alertTag) {
    showCard(message, alertTag);
}

void QRScannerController::customAlertOkButtonAction(std::shared_ptr<Button> sender) {
    // A sender that showCard's alert does not answer is ignored; with no sender the tag tested is
    // −1.
    if (!answersCard(sender ? sender->tag() : -1)) return;
    if (sender && sender->tag() == kAlertTagRefused) {
        // Scanning resumes; the same code may be read and sent again.
        codeTaken_ = false;
        captureSession_->startRunning();
        return;
    }
    // Any other answered tag, in practice 1 (no network), leaves the scanner as the back arrow
    // does.
    backButtonActionWithSender(nullptr);
}

void QRScannerController::backButtonActionWithSender(ObjectRef) {
    // The verification's outcome is the way out.
    if (verifying_) return;
    // codeTaken_ is set so that any detection arriving during the dismissal is ignored; the
    // delegate gets the empty code and the empty response.
    barcodeRawValue_.clear();
    codeTaken_ = true;
    if (auto d = delegate()) d->barcodeReadWithBarcode("", Value(""));
    dismissViewControllerAnimated(true);
}

// ---- Top bar -------------------------------------------------------------------------------------

void QRScannerController::adjustNavigationBarSize() {
    // Non-phone devices keep the nib's 64-point bar.
    if (!isPhone()) return;
    const Screen& screen = Screen::main();
    // The native bounds are the point bounds at the native scale, in pixels.
    const long nativeHeight = static_cast<long>(screen.bounds().height() * screen.nativeScale() + 0.5);
    // Only the listed heights that print the first three labels keep the 64-point bar; the other
    // listed heights, and any height not listed, raise it.
    switch (nativeHeight) {
        case 1136: print("IPHONE 5,5S,5C"); break;
        case 1334: print("IPHONE 6,7,8 IPHONE 6S,7S,8S "); break;
        case 1920:
        case 2208: print("IPHONE 6PLUS, 6SPLUS, 7PLUS, 8PLUS"); break;
        case 2436:
            print("IPHONE X, IPHONE XS");
            setNavigationBarSizeHeight();
            break;
        case 2688:
            print("IPHONE XS_MAX");
            setNavigationBarSizeHeight();
            break;
        case 1792:
            print("IPHONE XR");
            setNavigationBarSizeHeight();
            break;
        default:
            print("UNDETERMINED");
            setNavigationBarSizeHeight();
            break;
    }
}

void QRScannerController::setNavigationBarSizeHeight() {
    // The constraint is held weakly; if it is gone, applyTopBarHeight below also returns without
    // changing anything.
    if (auto height = tabbarHeightConstraint()) height->setConstant(kTallTopBarHeight);
    applyTopBarHeight();
    view()->layoutIfNeeded();
}

// The bar's frame is set by hand to the constraint's constant, and its back button and title are
// moved to the bar's new bottom row.
void QRScannerController::applyTopBarHeight() {
    auto height = tabbarHeightConstraint();
    if (!topbar_ || !height) return;
    const Rect bar = topbar_->frame();
    topbar_->setFrame(Rect(bar.x(), bar.y(), bar.width(), height->constant()));
    const double rowTop = height->constant() - kBarRowHeight;
    // Only y changes for each item; a null back button or title is skipped.
    for (const std::shared_ptr<View>& item : {std::static_pointer_cast<View>(backButton_), std::static_pointer_cast<View>(titleLabel_)}) {
        if (!item) continue;
        const Rect f = item->frame();
        item->setFrame(Rect(f.x(), rowTop, f.width(), f.height()));
    }
}

}  // namespace zephal
