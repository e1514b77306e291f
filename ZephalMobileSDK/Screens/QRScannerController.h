#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/CaptureMetadataOutput.h"
#include "platform/media/CapturePreviewLayer.h"
#include "platform/media/CaptureSession.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertviewActionTarget.h"
#include "ZephalMobileSDK/Requests/QRCodeVerification_Request.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

namespace zephal {

// How the QR scanner reports to the screen that opened it, once on each way out: a verified
// code with the verification reply unchanged; in plain-reader mode the code with the empty text;
// and the empty text twice when the user left without a verified code.
class BarcodeDelegate {
public:
    virtual ~BarcodeDelegate() = default;
    virtual void barcodeReadWithBarcode(const std::string& barcode, const platform::foundation::Value& responseObject) = 0;
};

// The QR scanner (nib "QRScannerController"), presented modally over full screen by the
// one-time-code screen. It reads machine-readable codes from the camera (the capture session's
// detections arrive on the main queue).
//
// With a descriptive text (verification mode, the one the system uses) the first accepted code
// stops the camera and goes to the service for verification; a verified code reaches the
// delegate, a toast says so and the scanner closes; a refused one shows the SDK's alert (tag 3),
// whose OK scans again. Without a descriptive text (plain-reader mode) the first code that is
// not blank goes straight to the delegate. Once a code is accepted or a verification is under
// way, later detections are ignored until scanning resumes, so a code is never sent twice at
// once; and while a code is being verified the back arrow does nothing (as the progress overlay
// would once it is up), so the delegate hears once, of the verification's outcome.
//
// Alert tags: 1 (no network when the code would be sent) closes the scanner as back does; 3
// (verification refused) scans again. The scanned text never reaches a log.
class QRScannerController : public ZephalBaseViewController,
                            public CustomAlertviewActionTarget,
                            public platform::media::MetadataOutputObjectsDelegate,
                            public QRCodeVerification_ResponseDelegate {
public:
    using Value = platform::foundation::Value;
    using ObjectRef = platform::foundation::ObjectRef;

    static constexpr const char* kNibName = "QRScannerController";
    // The top bar's height on phones whose screen has a notch (and unknown ones).
    static constexpr double kTallTopBarHeight = 100;
    // Alert tags.
    static constexpr std::int64_t kAlertTagNoNetwork = 1;
    static constexpr std::int64_t kAlertTagRefused = 3;

    // A new scanner whose view comes from its nib in the SDK's resource bundle.
    static std::shared_ptr<QRScannerController> fromNib();
    // Registers the nib in the bundle.
    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    QRScannerController();
    QRScannerController(std::string nibName, std::shared_ptr<platform::ui::Bundle> bundle);
    std::string className() const override { return "QRScannerController"; }

    // The accepted code types, in order: UPC-E, Code 39, Code 39 mod 43, Code 93, Code 128,
    // EAN-8, EAN-13, Aztec, PDF417, ITF-14, Data Matrix, Interleaved 2 of 5, QR.
    static const std::vector<std::string>& supportedCodeTypes();

    // ---- Properties ---------------------------------------------------------------------------

    std::shared_ptr<platform::ui::LayoutConstraint> tabbarHeightConstraint() const { return tabbarHeightConstraint_.lock(); }
    void setTabbarHeightConstraint(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { tabbarHeightConstraint_ = c; }
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<platform::ui::Label> v) { titleLabel_ = std::move(v); }
    const std::shared_ptr<platform::ui::Button>& backButton() const { return backButton_; }
    void setBackButton(std::shared_ptr<platform::ui::Button> v) { backButton_ = std::move(v); }
    const std::shared_ptr<platform::ui::View>& topbar() const { return topbar_; }
    void setTopbar(std::shared_ptr<platform::ui::View> v) { topbar_ = std::move(v); }
    const std::shared_ptr<platform::ui::Label>& QRCodeInfoMessageLabel() const { return QRCodeInfoMessageLabel_; }
    void setQRCodeInfoMessageLabel(std::shared_ptr<platform::ui::Label> v) { QRCodeInfoMessageLabel_ = std::move(v); }
    const std::shared_ptr<platform::ui::View>& QRCodeInfoMessageView() const { return QRCodeInfoMessageView_; }
    void setQRCodeInfoMessageView(std::shared_ptr<platform::ui::View> v) { QRCodeInfoMessageView_ = std::move(v); }
    const std::string& barcodeRawValue() const { return barcodeRawValue_; }
    void setBarcodeRawValue(std::string v) { barcodeRawValue_ = std::move(v); }
    std::shared_ptr<BarcodeDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<BarcodeDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<platform::media::CaptureSession>& captureSession() const { return captureSession_; }
    void setCaptureSession(std::shared_ptr<platform::media::CaptureSession> s) { captureSession_ = std::move(s); }
    const std::shared_ptr<platform::media::CapturePreviewLayer>& videoPreviewLayer() const { return videoPreviewLayer_; }
    void setVideoPreviewLayer(std::shared_ptr<platform::media::CapturePreviewLayer> v) { videoPreviewLayer_ = std::move(v); }
    const std::shared_ptr<platform::ui::View>& qrCodeFrameView() const { return qrCodeFrameView_; }
    void setQrCodeFrameView(std::shared_ptr<platform::ui::View> v) { qrCodeFrameView_ = std::move(v); }
    const std::optional<std::string>& titleLabelText() const { return titleLabelText_; }
    void setTitleLabelText(std::optional<std::string> t) { titleLabelText_ = std::move(t); }
    const std::optional<std::string>& QRDescriptiveText() const { return QRDescriptiveText_; }
    void setQRDescriptiveText(std::optional<std::string> t) { QRDescriptiveText_ = std::move(t); }

    // Whether a detection would be taken now (no code accepted and no verification under way).
    bool isTakingCodes() const { return !codeTaken_; }

    // ---- Life cycle ---------------------------------------------------------------------------

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override { ZephalBaseViewController::didReceiveMemoryWarning(); }

    // ---- Camera and detection -----------------------------------------------------------------

    void captureVideo();
    void initializeQRCodeFrame();
    void deinitializeQRCodeFrame();
    void captureOutput(platform::media::CaptureMetadataOutput& output, const platform::media::MetadataObjects& metadataObjects,
                       const std::shared_ptr<platform::media::CaptureConnection>& connection) override;

    // ---- Verification -------------------------------------------------------------------------

    void sendQRVerification_Request();
    void qrCodeVerification_Response(const Value& response, const Value& statusCode) override;
    // Removes the earlier alerts, then shows the SDK's alert with this scanner as the OK's target.
    void showAlertCustomviewWithAlertMessage(const Value& message, std::int64_t alertTag);
    void customAlertOkButtonAction(std::shared_ptr<platform::ui::Button> sender) override;
    // Leaves without a code: tells the delegate ("" and "") and closes the scanner; does
    // nothing while a code is being verified.
    void backButtonActionWithSender(ObjectRef sender);

    // ---- Top bar ------------------------------------------------------------------------------

    // On phones, the main screen's native height decides (and prints) whether the top bar is
    // raised to 100 points.
    void adjustNavigationBarSize();
    void setNavigationBarSizeHeight();

    // A scanned code has gone to the service and its answer is not in yet.
    bool isVerifying() const { return verifying_; }

private:
    std::shared_ptr<QRScannerController> self();
    bool isVerificationMode() const { return QRDescriptiveText_ && !QRDescriptiveText_->empty(); }
    // Gives the top bar the height of its constraint and keeps its back button and title along
    // its bottom edge.
    void applyTopBarHeight();

    std::weak_ptr<platform::ui::LayoutConstraint> tabbarHeightConstraint_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Button> backButton_;
    std::shared_ptr<platform::ui::View> topbar_;
    std::shared_ptr<platform::ui::Label> QRCodeInfoMessageLabel_;
    std::shared_ptr<platform::ui::View> QRCodeInfoMessageView_;
    std::string barcodeRawValue_;
    std::weak_ptr<BarcodeDelegate> delegate_;
    std::shared_ptr<platform::media::CaptureSession> captureSession_;
    std::shared_ptr<platform::media::CapturePreviewLayer> videoPreviewLayer_;
    std::shared_ptr<platform::ui::View> qrCodeFrameView_;
    std::optional<std::string> titleLabelText_;
    std::optional<std::string> QRDescriptiveText_;
    // A code was accepted (and is being verified, or the scanner is closing).
    bool codeTaken_ = false;
    // The accepted code has been sent and the answer is not in yet.
    bool verifying_ = false;
};

}  // namespace zephal
