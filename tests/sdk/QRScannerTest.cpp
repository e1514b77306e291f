// The QR scanner on the stand-in service: camera frames come as batches of detections (or as a
// picture file the detector reads), and what a person sees and taps is checked through the
// test driver.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/MachineReadableCodeObject.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/support/Reachability.h"
#include "platform/support/ToastView.h"
#include "sdk/OneTimeCodeSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"

namespace zephal::testing {
namespace {

using namespace platform::ui;
namespace media = platform::media;
using platform::support::ToastView;

// The one QR text the service holds as issued for bob after SetUp; tests send it as the code that
// verifies, send padded or other texts as refused ones, and check that it never reaches a log.
constexpr const char* kIssued = "KLNX-QR-issued-for-bob";

// The opener of a scanner, recording each report and what the screen showed at that moment.
class BarcodeRecorder : public BarcodeDelegate {
public:
    // A snapshot taken at report time. scannerStillPresented is true only while the scanner is
    // alive and still has a presenting controller, and toastShown says whether any toast was up.
    // Together they let a test prove that the opener hears before the scanner closes and before
    // the toast appears.
    struct Call {
        std::string barcode;
        Value response;
        bool scannerStillPresented = false;
        bool toastShown = false;
    };
    std::vector<Call> calls;
    // Weak, so the recorder never keeps a scanner alive; once the scanner is released, lock()
    // yields null and the snapshot reads as not presented.
    std::weak_ptr<QRScannerController> scanner;

    // The locked pointer is tested before use, so a report arriving after the scanner is gone
    // still records, with scannerStillPresented false.
    void barcodeReadWithBarcode(const std::string& barcode, const Value& responseObject) override {
        auto s = scanner.lock();
        calls.push_back({barcode, responseObject, s && s->presentingViewController() != nullptr,
                         ToastView::currentToast() != nullptr});
    }
};

// Builds one camera detection. A nullopt text models a code the detector saw but could not read.
// The bounds are fractions of the preview (0.25, 0.25, 0.5, 0.5), which the scanner turns into the
// green frame's points; see the worked numbers in the detection test.
std::shared_ptr<media::MachineReadableCodeObject> code(const std::optional<std::string>& text,
                                                       const std::string& type = media::MetadataObjectTypeQRCode) {
    return std::make_shared<media::MachineReadableCodeObject>(type, text, Rect(0.25, 0.25, 0.5, 0.5));
}

// Each test starts with a back camera, a stored client token, bob as current user, and the service
// holding kIssued as bob's QR code. The two other one-time codes are empty, so only the QR check
// can succeed.
class QRScanner : public OneTimeCodeTest {
protected:
    void SetUp() override {
        OneTimeCodeTest::SetUp();
        media::CaptureDevice::setDefaultVideoDevice(std::make_shared<media::CaptureDevice>("cam-0", "Back Camera"));
        storeClientToken();
        setCurrentUser("bob");
        service->setOneTimeCodes("bob", ra::OneTimeCodes{"", "", kIssued});
    }

    // The scanner as the code screen sets it up, presented over the host's screen.
    std::shared_ptr<QRScannerController> present(std::optional<std::string> descriptive = std::nullopt) {
        // present() repeats what the code screen does so that these tests can drive the scanner
        // without that screen: delegate, full-screen style, title and info text, then an animated
        // presentation that settle() finishes.
        auto s = QRScannerController::fromNib();
        s->setDelegate(recorder);
        // Gives the recorder its weak link, which it needs to snapshot whether the scanner is
        // still presented when a report comes.
        recorder->scanner = s;
        s->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
        s->setTitleLabelText(text("ZEPHAL_QR_SCAN_TITLE"));
        // A missing optional falls back to the localized info message. A present but empty string
        // is passed through, and the scanner then works as a plain reader with no verification.
        s->setQRDescriptiveText(descriptive ? descriptive : text("ZEPHAL_QR_CODE_INFO_MESSAGE"));
        host->home->presentViewController(s, true);
        settle();
        return s;
    }

    // The camera sees the codes; the batch is handled on the main queue.
    void detect(const std::shared_ptr<QRScannerController>& s, media::MetadataObjects batch) {
        // The return value, false while the camera is stopped, is ignored here; settle() then runs
        // the main-queue handling of the batch so that assertions see its result.
        s->captureSession()->deliverMetadataObjects(batch);
        settle();
    }

    // A dismissed controller has no presenting controller, so null means the scanner has closed.
    bool presented(const std::shared_ptr<QRScannerController>& s) const { return s->presentingViewController() != nullptr; }

    // Parses every recorded verify request body as JSON, in send order, so tests can compare both
    // the exact bodies and how many went out.
    std::vector<Value> sentBodies() const {
        std::vector<Value> bodies;
        for (const auto& r : recorded(ra::Endpoint::QrCodeVerify)) bodies.push_back(jsonOf(r.body));
        return bodies;
    }
    // The JSON body a verification for bob must carry: his user id and the code exactly as it was
    // read.
    static Value body(const std::string& qr) {
        Value b;
        b.set("user_id", Value("bob"));
        b.set("qr_code", Value(qr));
        return b;
    }

    // A fresh recorder per fixture instance; the camera-less test swaps in a new one for each case
    // so call counts start at zero.
    std::shared_ptr<BarcodeRecorder> recorder = std::make_shared<BarcodeRecorder>();
};

TEST_F(QRScanner, AVerifiedCodeReachesTheDelegateOnceBeforeTheToastAndTheScannerCloses) {
    auto s = present();
    // What a person sees: the camera's picture under the top bar and the information panel.
    ASSERT_NE(s->videoPreviewLayer(), nullptr);
    // Aspect-fill keeps the picture's proportions and crops it to fill the screen.
    EXPECT_EQ(s->videoPreviewLayer()->videoGravity(), media::LayerVideoGravityResizeAspectFill);
    EXPECT_EQ(s->videoPreviewLayer()->frame(), Rect(0, 0, 375, 812));
    const auto& subviews = s->view()->subviews();
    // Position in the subview list, back to front, so a lower index is drawn beneath a higher one;
    // a view missing from the list gets the list's size.
    auto index = [&](const std::shared_ptr<View>& v) { return std::find(subviews.begin(), subviews.end(), v) - subviews.begin(); };
    EXPECT_LT(index(s->videoPreviewLayer()), index(s->topbar()));
    EXPECT_LT(index(s->topbar()), index(s->QRCodeInfoMessageView()));
    // Last in the list means the green frame is drawn above the bars and the info panel.
    EXPECT_EQ(subviews.back(), s->qrCodeFrameView());
    EXPECT_EQ(s->qrCodeFrameView()->layer().borderWidth, 3.0);
    EXPECT_EQ(s->qrCodeFrameView()->layer().borderColor, Color::rgba(0, 1, 0));
    EXPECT_TRUE(s->qrCodeFrameView()->isHidden()) << "nothing framed yet";
    EXPECT_TRUE(s->captureSession()->isRunning());
    EXPECT_EQ(s->titleLabel()->text(), "SCAN QR CODE");
    EXPECT_EQ(s->titleLabel()->textColor(), ZephalManager::getLevelFiveColor());
    EXPECT_EQ(s->backButton()->tintColor(), ZephalManager::getLevelTwoColor());
    EXPECT_EQ(s->QRCodeInfoMessageLabel()->text(), "Scan the QR code that the service shows you.");
    EXPECT_TRUE(TestDriver::screenShows("SCAN QR CODE"));
    EXPECT_TRUE(HitTest::checkView(s->backButton()));
    // The session tracks the scanner as its current presented controller while it is up.
    EXPECT_EQ(session()->currentPresentController(), s);

    detect(s, {code(kIssued)});

    ASSERT_EQ(recorder->calls.size(), 1u);
    const auto& call = recorder->calls[0];
    EXPECT_EQ(call.barcode, kIssued);
    EXPECT_TRUE(call.response.get("access_token").isString()) << "the verification reply, unchanged";
    // Order of effects on success: the delegate hears first, while the scanner is still presented
    // and before any toast. Only after settling are the toast shown and the scanner dismissed.
    EXPECT_TRUE(call.scannerStillPresented);
    EXPECT_FALSE(call.toastShown);
    ASSERT_NE(ToastView::currentToast(), nullptr);
    EXPECT_EQ(ToastView::currentToast()->message(), "The QR code has been verified.");
    EXPECT_EQ(ToastView::currentToast()->window(), window) << "on the application's window, not the scanner";
    EXPECT_FALSE(presented(s));
    EXPECT_FALSE(s->captureSession()->isRunning());
    // Exactly one verification request went out, carrying bob's id and the raw code.
    EXPECT_EQ(sentBodies(), std::vector<Value>{body(kIssued)});
    EXPECT_FALSE(session()->progressHud()->isShown());
    // The code text must not appear in any log.
    EXPECT_FALSE(loggedAnywhere(kIssued));
}

TEST_F(QRScanner, ARefusedCodeShowsAlertThreeWhoseOkScansAgain) {
    auto s = present();
    // The service compares codes exactly, so surrounding spaces make the issued code a refused
    // one.
    const std::string padded = std::string(" ") + kIssued + " ";
    detect(s, {code(padded)});
    EXPECT_EQ(sentBodies(), std::vector<Value>{body(padded)}) << "sent as read, untrimmed";
    // The tag tells which alert is up; a refusal uses the refused tag, not the no-network one.
    EXPECT_EQ(alertTag(), QRScannerController::kAlertTagRefused);
    EXPECT_EQ(alertText(), "The QR code is not valid");
    EXPECT_FALSE(s->captureSession()->isRunning());
    EXPECT_FALSE(s->captureSession()->deliverMetadataObjects({code(kIssued)})) << "the camera waits for OK";
    EXPECT_TRUE(recorder->calls.empty());

    // OK on the refused alert restarts the camera and leaves the scanner presented, so scanning
    // resumes.
    tapAlertOk();
    EXPECT_TRUE(s->captureSession()->isRunning());
    EXPECT_TRUE(presented(s));
    // No memory of refused codes: the same padded text is read and sent a second time.
    detect(s, {code(padded)});
    EXPECT_EQ(sentBodies().size(), 2u) << "the same code may be read and sent again";
    // The second refusal has to be dismissed before the camera takes codes again.
    tapAlertOk();
    detect(s, {code(kIssued)});
    // Refusals never reach the delegate; only the final verified code does, once.
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].barcode, kIssued);
    EXPECT_FALSE(presented(s));
}

TEST_F(QRScanner, DetectionsWithoutAnAcceptableTextKeepScanning) {
    auto s = present();
    auto frame = s->qrCodeFrameView();

    ::testing::internal::CaptureStdout();
    detect(s, {code(std::nullopt)});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Not a valid QR code/QR type not supported"), std::string::npos);
    // Worked numbers on the 375 by 812 preview: x = 0.25 × 375 = 93.75, y = 0.25 × 812 = 203,
    // width = 0.5 × 375 = 187.5, height = 0.5 × 812 = 406.
    EXPECT_EQ(frame->frame(), Rect(93.75, 203, 187.5, 406)) << "the green frame moved onto the code first";
    EXPECT_FALSE(frame->isHidden());

    // A batch with no detections at all.
    detect(s, {});
    EXPECT_EQ(frame->frame(), Rect()) << "an empty batch takes the frame away";
    EXPECT_TRUE(frame->isHidden());
    // A detection whose type is outside the accepted list, with readable text.
    detect(s, {code("9780201379624", media::MetadataObjectTypeOtherCode)});
    EXPECT_EQ(frame->frame(), Rect()) << "a type outside the list is not reported";

    // None of these three batches stops the camera, closes the scanner, reports or sends anything.
    EXPECT_TRUE(s->captureSession()->isRunning());
    EXPECT_TRUE(presented(s));
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_TRUE(sentBodies().empty());
}

TEST_F(QRScanner, LaterDetectionsAreIgnoredWhileACodeIsBeingVerified) {
    auto s = present();
    // The held reply keeps the verification in flight until releaseHolds(), so the in-between
    // state can be observed.
    service->script(ra::Endpoint::QrCodeVerify, ra::ScriptedReply::hold());
    s->captureSession()->deliverMetadataObjects({code(kIssued)});
    // Waits until the request has reached the service and is being held.
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    EXPECT_FALSE(s->isTakingCodes());

    // A batch that was already on its way when the camera stopped.
    auto output = s->captureSession()->outputs().front();
    // Calling captureOutput directly stands for a batch queued before the camera stopped; it must
    // not replace the code being verified.
    s->captureOutput(*output, {code("KLNX-QR-late")}, nullptr);
    EXPECT_EQ(s->barcodeRawValue(), kIssued);

    service->releaseHolds();
    // After release, waits until the delegate has heard.
    ASSERT_TRUE(settleUntil([&] { return !recorder->calls.empty(); }));
    EXPECT_EQ(sentBodies(), std::vector<Value>{body(kIssued)});
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].barcode, kIssued);

    // The scanner has closed: nothing it is still handed counts.
    s->captureOutput(*output, {code(kIssued)}, nullptr);
    settle();
    // Neither the report count nor the request count moves.
    EXPECT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(sentBodies().size(), 1u);
}

// Accepting a code acts once: while it is being verified, a tap on the back arrow that comes
// before the overlay covers the scanner and a second picture of the code both do nothing; one
// request goes out and the opener hears once, of the verified code.
TEST_F(QRScanner, WhileAnAcceptedCodeIsVerifiedNothingElseActs) {
    auto s = present();
    // Holding the reply keeps the code in verification while the tap and the second batch arrive.
    service->script(ra::Endpoint::QrCodeVerify, ra::ScriptedReply::hold());
    auto output = s->captureSession()->outputs().front();
    s->captureOutput(*output, {code(kIssued)}, nullptr);  // the camera's batch, on the main queue
    ASSERT_FALSE(s->isTakingCodes());
    // The tap reaches the arrow, since hit-testing finds it, yet the assertions below show it
    // neither reported nor closed the scanner.
    EXPECT_TRUE(TestDriver::tap(s->backButton())) << "nothing covers the arrow yet";
    // A second picture of the same code while the first is being verified.
    s->captureOutput(*output, {code(kIssued)}, nullptr);
    // Exactly one request is held at the service, so the second batch sent nothing.
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_TRUE(presented(s));

    service->releaseHolds();
    ASSERT_TRUE(settleUntil([&] { return !recorder->calls.empty(); }));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].barcode, kIssued);
    EXPECT_TRUE(recorder->calls[0].response.get("access_token").isString());
    EXPECT_EQ(sentBodies(), std::vector<Value>{body(kIssued)});
    // The scanner closes only after the verified reply has reached the delegate.
    EXPECT_FALSE(presented(s));
}

TEST_F(QRScanner, WithoutNetworkTheAlertsOkLeavesAsBackDoes) {
    auto s = present();
    // Reachability is set before the detection, so the scanner checks the network before sending
    // and no request goes out.
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::NotReachable);
    detect(s, {code(kIssued)});
    EXPECT_TRUE(sentBodies().empty());
    EXPECT_EQ(alertTag(), QRScannerController::kAlertTagNoNetwork);
    EXPECT_EQ(alertText(), "Something went wrong. Please try again.");
    EXPECT_FALSE(s->captureSession()->isRunning());
    // No progress overlay is left up when the alert shows.
    EXPECT_FALSE(session()->progressHud()->isShown());

    // OK on the no-network alert does what Back does: two empty texts to the delegate, then the
    // scanner closes.
    tapAlertOk();
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].barcode, "");
    EXPECT_EQ(recorder->calls[0].response, Value(""));
    EXPECT_FALSE(presented(s));
    // The stored raw value is cleared as well.
    EXPECT_EQ(s->barcodeRawValue(), "");
}

TEST_F(QRScanner, BackReportsTwoEmptyTextsAndStopsTheCamera) {
    auto s = present();
    ASSERT_TRUE(TestDriver::tap(s->backButton()));
    settle();
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].barcode, "");
    EXPECT_EQ(recorder->calls[0].response, Value(""));
    // Back reports while the scanner is still presented, and only then closes it.
    EXPECT_TRUE(recorder->calls[0].scannerStillPresented);
    EXPECT_FALSE(presented(s));
    EXPECT_FALSE(s->captureSession()->isRunning());
}

TEST_F(QRScanner, WithoutACameraTheScannerShowsItsBarsAndBackStillWorks) {
    // Two ways of having no usable camera: no default device at all, and a device whose input
    // fails with a given message.
    struct Case { const char* name; std::shared_ptr<media::CaptureDevice> camera; const char* printed; };
    auto refusing = std::make_shared<media::CaptureDevice>("cam-1", "Front Camera");
    refusing->setInputFailure(std::string("Camera access denied"));
    const Case cases[] = {{"no camera", nullptr, "input device error"}, {"camera refused", refusing, "Camera access denied"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = std::make_shared<BarcodeRecorder>();
        // A null camera leaves the default video device unset for this case.
        media::CaptureDevice::setDefaultVideoDevice(c.camera);
        ::testing::internal::CaptureStdout();
        auto s = present();
        // The diagnostic is "input device error" with no device, or the device's own failure text
        // when its input fails.
        EXPECT_NE(::testing::internal::GetCapturedStdout().find(c.printed), std::string::npos);
        // With no input, neither the preview layer nor the green frame is created, yet the bars
        // and the info text below still show.
        EXPECT_EQ(s->videoPreviewLayer(), nullptr);
        EXPECT_EQ(s->qrCodeFrameView(), nullptr);
        EXPECT_FALSE(s->captureSession()->isRunning());
        EXPECT_TRUE(s->captureSession()->inputs().empty());
        EXPECT_TRUE(TestDriver::screenShows("SCAN QR CODE"));
        EXPECT_TRUE(TestDriver::screenShows("Scan the QR code that the service shows you."));
        // Back still reaches the delegate and closes the scanner.
        ASSERT_TRUE(TestDriver::tap(s->backButton()));
        settle();
        ASSERT_EQ(recorder->calls.size(), 1u);
        EXPECT_EQ(recorder->calls[0].barcode, "");
        EXPECT_FALSE(presented(s));
    }
}

TEST_F(QRScanner, PlainReaderModeReportsTheFirstCodeThatIsNotBlank) {
    // An empty descriptive text selects plain reader mode, which hides the info panel.
    auto s = present(std::string());
    EXPECT_TRUE(s->QRCodeInfoMessageView()->isHidden());
    // Whitespace-only text counts as blank: a toast about the server address, the camera keeps
    // running and nothing is reported.
    detect(s, {code(" \t ")});
    ASSERT_NE(ToastView::currentToast(), nullptr);
    EXPECT_EQ(ToastView::currentToast()->message(), "The server address is not valid.");
    EXPECT_TRUE(s->captureSession()->isRunning());
    EXPECT_TRUE(recorder->calls.empty());

    // The first non-blank text is reported as read, with an empty response and no verification
    // request.
    detect(s, {code(" plain text ")});
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].barcode, " plain text ") << "untrimmed";
    EXPECT_EQ(recorder->calls[0].response, Value(""));
    EXPECT_FALSE(presented(s));
    EXPECT_TRUE(sentBodies().empty()) << "no verification in this mode";
}

TEST_F(QRScanner, TopBarHeightFollowsTheNativeScreenHeight) {
    // Screen size in points, scale, native scale, the device label the scanner prints and the bar
    // height expected.
    struct Case { double width, height, scale, nativeScale; const char* printed; double barHeight; };
    // Read as points height × native scale, the cases give 1136, 1334, 1920, 2208, 2436, 2688,
    // 1792 and 2532. The first four get the 64-point bar; the rest get 100, including the last,
    // which has no label. The two 736-point cases differ only in native scale and still print the
    // same label.
    const Case cases[] = {
        {320, 568, 2, 2, "IPHONE 5,5S,5C", 64},
        {375, 667, 2, 2, "IPHONE 6,7,8 IPHONE 6S,7S,8S ", 64},
        {414, 736, 3, 1920.0 / 736, "IPHONE 6PLUS, 6SPLUS, 7PLUS, 8PLUS", 64},
        {414, 736, 3, 3, "IPHONE 6PLUS, 6SPLUS, 7PLUS, 8PLUS", 64},
        {375, 812, 3, 3, "IPHONE X, IPHONE XS", 100},
        {414, 896, 3, 3, "IPHONE XS_MAX", 100},
        {414, 896, 2, 2, "IPHONE XR", 100},
        {390, 844, 3, 3, "UNDETERMINED", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        platform::device::DeviceProfile::current().setScreen(c.width, c.height, c.scale, c.nativeScale);
        ::testing::internal::CaptureStdout();
        auto s = present();
        // stdout must hold exactly the label and one newline, so presenting prints nothing else.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.printed) + "\n");
        EXPECT_EQ(s->topbar()->frame().height(), c.barHeight);
        // The height constraint's constant agrees with the bar's frame.
        EXPECT_EQ(s->tabbarHeightConstraint()->constant(), c.barHeight);
        EXPECT_EQ(s->backButton()->frame().maxY(), c.barHeight) << "the back arrow stays along the bar's bottom edge";
        EXPECT_EQ(s->videoPreviewLayer()->frame(), Rect(0, 0, c.width, c.height));
        // An unanimated dismissal, so the next case presents a fresh scanner over the host.
        s->dismissViewControllerAnimated(false);
    }
}

TEST_F(QRScanner, RightToLeftTurnsTheBackArrow) {
    auto s = QRScannerController::fromNib();
    // Right-to-left is forced before presentation, which is when the arrow gets its transform.
    s->view()->setSemanticContentAttribute(SemanticContentAttribute::ForceRightToLeft);
    s->setQRDescriptiveText(text("ZEPHAL_QR_CODE_INFO_MESSAGE"));
    // No title is set here, which the last check relies on.
    host->home->presentViewController(s, false);
    // The arrow is turned half a circle; the absolute value leaves the direction of rotation open.
    EXPECT_NEAR(std::fabs(s->backButton()->transform().rotationAngle()), M_PI, 1e-9);
    EXPECT_EQ(s->titleLabel()->text(), "") << "no title given";
}

// ---- Through the code screen --------------------------------------------------------------------------

class QRThroughTheCodeScreen : public OneTimeCodeTest {
protected:
    void SetUp() override {
        OneTimeCodeTest::SetUp();
        // Only a camera is given here; open() below runs the code screen, which creates and
        // presents the scanner itself.
        media::CaptureDevice::setDefaultVideoDevice(std::make_shared<media::CaptureDevice>("cam-0", "Back Camera"));
    }
};

TEST_F(QRThroughTheCodeScreen, APictureOfTheIssuedCodeOpensThePendingScreen) {
    open("bob");
    auto s = scanner();
    ASSERT_NE(s, nullptr);
    // The main one-time-code panel is hidden while the QR scanner is the mode in use.
    EXPECT_TRUE(otp()->view_Main_Otp()->isHidden());

    // The camera looks at the picture the service shows.
    orvella::testing::TempDir dir;
    // The service renders bob's issued code as PNG bytes.
    auto png = service->qrCodePicture("bob");
    ASSERT_TRUE(png);
    const std::string path = dir.path() + "/qr.png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    std::string why;
    // The detector reads the picture file and delivers what it finds as a camera batch; on
    // failure, why holds the reason.
    ASSERT_TRUE(s->captureSession()->deliverImageFile(path, &why)) << why;
    ASSERT_TRUE(pumpUntilPendingScreen());

    auto pending = onStack<ZPPendingAuthRequestListController>();
    // The pending screen reports back to the code screen's entry controller.
    EXPECT_EQ(pending->delegate(), entry());
    EXPECT_EQ(recorded(ra::Endpoint::QrCodeVerify).size(), 1u);
    EXPECT_TRUE(session()->access_Token().has_value()) << "the verification's tokens were kept";
    // The scanner is gone once the pending screen is up.
    EXPECT_EQ(scanner(), nullptr);
    EXPECT_EQ(ToastView::currentToast()->message(), "The QR code has been verified.");
    // The code in the last message the service sent bob never appears in any log.
    EXPECT_FALSE(loggedAnywhere(service->sentMessages("bob").back().code));
}

TEST_F(QRThroughTheCodeScreen, LeavingTheScannerReturnsToTheHost) {
    open("bob");
    auto s = scanner();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(TestDriver::tap(s->backButton()));
    settle();
    EXPECT_EQ(scanner(), nullptr);
    // Back leaves the host's home screen on top, with no verification sent.
    EXPECT_EQ(top(), host->home);
    EXPECT_TRUE(recorded(ra::Endpoint::QrCodeVerify).empty());
}

}  // namespace
}  // namespace zephal::testing
