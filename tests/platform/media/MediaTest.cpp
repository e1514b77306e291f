/*
 * Tests the capture stack, in which a CaptureSession joins a CaptureDeviceInput from a
 * CaptureDevice with a CaptureMetadataOutput. While running, the session hands batches of
 * MachineReadableCodeObjects to the output's delegate on the main queue; a batch can be fed
 * directly, decoded from an image file or decoded from picture bytes. Batches wait on the queue
 * until env.drain, so tests feed first and drain before checking. An output accepts types only
 * after joining a session that has a video input, and it delivers only those types. A helper draws
 * real QR images with libqrencode and stb so decoding is checked end to end, and
 * CapturePreviewLayer maps decoded bounds into its frame.
 */
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qrencode.h>
#include <stb_image_write.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureMetadataOutput.h"
#include "platform/media/CapturePreviewLayer.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/CodeDetector.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::media;
using platform::foundation::DispatchQueue;
using platform::ui::Rect;
using orvella::testing::FreshTest;

// Keeps every batch in arrival order and remembers whether any call came off the main thread.
class RecordingDelegate : public MetadataOutputObjectsDelegate {
public:
    std::vector<MetadataObjects> batches;
    bool onMainThread = true;
    void captureOutput(CaptureMetadataOutput&, const MetadataObjects& objects,
                       const std::shared_ptr<CaptureConnection>& connection) override {
        // Once a call arrives off the main thread, the flag stays false for the rest of the test.
        onMainThread = onMainThread && platform::foundation::isMainThread();
        EXPECT_NE(connection, nullptr);
        batches.push_back(objects);
    }
};

// A grey image of a QR code made with libqrencode: `scale` pixels per module, a quiet zone of
// four modules, written as PNG or JPEG.
bool writeQrImage(const std::string& text, const std::string& path, bool jpeg, int scale = 6) {
    // Version 0 lets libqrencode pick the smallest version that fits, with medium error
    // correction, 8-bit mode and case-sensitive input.
    QRcode* qr = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!qr) return false;
    // Four quiet modules on each side add eight to the width; a 25-module code at scale 6 gives
    // (25 + 8) * 6 = 198 pixels square.
    const int modules = qr->width + 8;
    const int size = modules * scale;
    // Pixels start white (255), so only dark modules need painting.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size, 255);
    for (int y = 0; y < qr->width; ++y) {
        for (int x = 0; x < qr->width; ++x) {
            // libqrencode marks a dark module in the lowest bit of each data byte; the other bits
            // carry other flags.
            if (!(qr->data[y * qr->width + x] & 1)) continue;
            // Each dark module becomes a scale-by-scale black square, shifted by the four-module
            // quiet zone.
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    pixels[static_cast<std::size_t>((y + 4) * scale + dy) * size + (x + 4) * scale + dx] = 0;
        }
    }
    QRcode_free(qr);
    // JPEG quality is 95; the PNG row stride is size bytes because each pixel is one grey byte.
    return jpeg ? stbi_write_jpg(path.c_str(), size, size, 1, pixels.data(), 95) != 0
                : stbi_write_png(path.c_str(), size, size, 1, pixels.data(), size) != 0;
}

class CaptureTest : public FreshTest {
protected:
    // A running session with a camera and a metadata output reporting to `delegate` on the
    // main queue, asking for the given types.
    std::shared_ptr<CaptureSession> runningSession(const std::vector<std::string>& types) {
        // A new default camera is installed on each call, because the environment starts without
        // one.
        CaptureDevice::setDefaultVideoDevice(std::make_shared<CaptureDevice>("cam-0", "Back Camera"));
        auto session = CaptureSession::create();
        auto input = CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::defaultDeviceWithMediaType(MediaTypeVideo));
        EXPECT_TRUE(session->addInput(input));
        output = std::make_shared<CaptureMetadataOutput>();
        EXPECT_TRUE(session->addOutput(output));
        // The delegate is tied to the main queue, which is why batches appear only after
        // env.drain.
        output->setMetadataObjectsDelegate(delegate, &DispatchQueue::main());
        // Types are chosen after the input and the output have joined the session, because an
        // output without a video session refuses them.
        EXPECT_TRUE(output->setMetadataObjectTypes(types));
        session->startRunning();
        return session;
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<CaptureMetadataOutput> output;
};

TEST_F(CaptureTest, DefaultVideoDeviceMayBeAbsentAndInputsMayFail) {
    // A fresh environment has no default camera, and a null device yields no input plus an error.
    EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(MediaTypeVideo), nullptr);
    std::string error;
    EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());

    auto camera = std::make_shared<CaptureDevice>("cam-0", "Back Camera");
    CaptureDevice::setDefaultVideoDevice(camera);
    EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(MediaTypeVideo), camera);
    EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(MediaTypeAudio), nullptr);
    // setInputFailure makes input creation for this device fail with exactly the given message.
    camera->setInputFailure("Camera access denied");
    EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(camera, &error), nullptr);
    EXPECT_EQ(error, "Camera access denied");

    // restart clears the default device set above.
    env.restart();
    EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(MediaTypeVideo), nullptr);
}

TEST_F(CaptureTest, TypesCanBeChosenOnlyOnceTheOutputHasAVideoSession) {
    auto session = CaptureSession::create();
    auto out = std::make_shared<CaptureMetadataOutput>();
    // Before joining a session, the output refuses types and offers none.
    EXPECT_FALSE(out->setMetadataObjectTypes({MetadataObjectTypeQRCode}));
    EXPECT_TRUE(out->availableMetadataObjectTypes().empty());
    ASSERT_TRUE(session->addOutput(out));
    // Adding the same output twice fails, and so does adding it to a second session while it
    // belongs to the first.
    EXPECT_FALSE(session->addOutput(out));
    EXPECT_FALSE(CaptureSession::create()->addOutput(out));  // one session at a time
    // A session without a video input still leaves types refused.
    EXPECT_FALSE(out->setMetadataObjectTypes({MetadataObjectTypeQRCode}));
    auto input = std::make_shared<CaptureDeviceInput>(std::make_shared<CaptureDevice>("c", "c"));
    ASSERT_TRUE(session->addInput(input));
    EXPECT_FALSE(session->addInput(input));
    // Once a video input has joined, known types are accepted. An unknown name refuses the whole
    // call and leaves the earlier two types in place.
    EXPECT_TRUE(out->setMetadataObjectTypes({MetadataObjectTypeQRCode, MetadataObjectTypeEAN13Code}));
    EXPECT_FALSE(out->setMetadataObjectTypes({"no.such.type"}));
    EXPECT_EQ(out->metadataObjectTypes().size(), 2u);
}

TEST_F(CaptureTest, BatchesReachTheDelegateOnlyWhileRunningAndOnlyWithAskedTypes) {
    auto session = runningSession({MetadataObjectTypeQRCode});
    // A QR code with text, an EAN-13 code the output did not ask for, and a QR code with no string
    // value.
    auto qr = std::make_shared<MachineReadableCodeObject>(MetadataObjectTypeQRCode, "code-1", Rect(0.1, 0.1, 0.2, 0.2));
    auto ean = std::make_shared<MachineReadableCodeObject>(MetadataObjectTypeEAN13Code, "4006381333931", Rect());
    auto silent = std::make_shared<MachineReadableCodeObject>(MetadataObjectTypeQRCode, std::nullopt, Rect());

    // The EAN-13 object is filtered out, so the first batch holds only the QR code; an empty batch
    // is still delivered.
    EXPECT_TRUE(session->deliverMetadataObjects({ean, qr}));
    EXPECT_TRUE(session->deliverMetadataObjects({}));
    EXPECT_TRUE(session->deliverMetadataObjects({silent}));
    EXPECT_TRUE(delegate->batches.empty());  // delivered on the main queue
    env.drain();
    ASSERT_EQ(delegate->batches.size(), 3u);
    EXPECT_TRUE(delegate->onMainThread);
    ASSERT_EQ(delegate->batches[0].size(), 1u);
    EXPECT_EQ(delegate->batches[0][0]->stringValue(), "code-1");
    EXPECT_TRUE(delegate->batches[1].empty());
    EXPECT_FALSE(delegate->batches[2][0]->stringValue().has_value());

    // A batch fed before a stop but not yet delivered is dropped; a stopped session takes none.
    EXPECT_TRUE(session->deliverMetadataObjects({qr}));
    session->stopRunning();
    EXPECT_FALSE(session->deliverMetadataObjects({qr}));
    env.drain();
    EXPECT_EQ(delegate->batches.size(), 3u);
    EXPECT_FALSE(session->isRunning());

    // startRunning counts each call, even on a session that is already running, so there are two
    // starts against one stop.
    session->startRunning();
    session->startRunning();
    EXPECT_EQ(session->startCount(), 2);
    EXPECT_EQ(session->stopCount(), 1);
    EXPECT_TRUE(session->deliverMetadataObjects({qr}));
    env.drain();
    EXPECT_EQ(delegate->batches.size(), 4u);
}

TEST_F(CaptureTest, SessionWithoutVideoInputDeliversNothing) {
    auto session = CaptureSession::create();
    auto out = std::make_shared<CaptureMetadataOutput>();
    session->addOutput(out);
    out->setMetadataObjectsDelegate(delegate, &DispatchQueue::main());
    session->startRunning();
    // Without a video input, a running session refuses even an empty batch.
    EXPECT_FALSE(session->deliverMetadataObjects({}));
    env.drain();
    EXPECT_TRUE(delegate->batches.empty());
}

struct ImageCase {
    const char* name;
    bool jpeg;
    std::string text;
};

class QrImageTest : public CaptureTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(QrImageTest, CodeMadeByTheTestIsDecodedFromTheImageFile) {
    const auto& param = GetParam();
    // Each format is written under a fixed name in the environment's data directory.
    std::string path = env.dataDirectory() + (param.jpeg ? "/qr.jpg" : "/qr.png");
    ASSERT_TRUE(writeQrImage(param.text, path, param.jpeg));

    // Asking for every type means the decoder's format mapping, not the output's filter, decides
    // the reported type.
    auto session = runningSession(allMetadataObjectTypes());
    std::string error;
    ASSERT_TRUE(session->deliverImageFile(path, &error)) << error;
    env.drain();
    ASSERT_EQ(delegate->batches.size(), 1u);
    ASSERT_EQ(delegate->batches[0].size(), 1u);
    const auto& code = delegate->batches[0][0];
    EXPECT_EQ(code->type(), MetadataObjectTypeQRCode);
    EXPECT_EQ(code->stringValue(), param.text);
    // The code sits in the middle of the image, inside its quiet zone.
    Rect b = code->bounds();
    // Bounds are fractions of the image; with the quiet zone, a 25-module code spans 25 / 33,
    // about 0.76 of each side, and is centred.
    EXPECT_GT(b.minX(), 0.0);
    EXPECT_GT(b.minY(), 0.0);
    EXPECT_LT(b.maxX(), 1.0);
    EXPECT_LT(b.maxY(), 1.0);
    EXPECT_NEAR(b.midX(), 0.5, 0.05);
    EXPECT_NEAR(b.midY(), 0.5, 0.05);
    EXPECT_GT(b.width(), 0.5);

    // The preview layer puts the code into its own points.
    auto preview = CapturePreviewLayer::layerWithSession(session);
    // In a 375 by 812 frame, x scales by 375 and height by 812, so a bound x of 0.2 becomes 75
    // points.
    preview->setFrame(Rect(0, 0, 375, 812));
    auto placed = preview->transformedMetadataObjectForMetadataObject(code);
    EXPECT_NEAR(placed->bounds().x(), b.x() * 375, 1e-9);
    EXPECT_NEAR(placed->bounds().height(), b.height() * 812, 1e-9);
    EXPECT_EQ(placed->stringValue(), param.text);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, QrImageTest,
    ::testing::Values(ImageCase{"Png", false, "f3a9c0de-qr-login-token"},
                      ImageCase{"Jpeg", true, "https://127.0.0.1:8443/qr?code=A1B2C3"},
                      ImageCase{"PngVietnamese", false, "Mã xác thực Huỷ"}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, ImageWithoutCodeGivesEmptyBatchAndUnreadableFileIsRefused) {
    auto session = runningSession(allMetadataObjectTypes());
    // An all-white 64 by 64 image has no code, so delivery succeeds with an empty batch.
    std::string blank = env.dataDirectory() + "/blank.png";
    std::vector<unsigned char> white(64 * 64, 255);
    ASSERT_TRUE(stbi_write_png(blank.c_str(), 64, 64, 1, white.data(), 64));
    EXPECT_TRUE(session->deliverImageFile(blank));

    std::string notImage = env.dataDirectory() + "/note.png";
    // A file that is not an image and a missing file are both refused and queue nothing, so only
    // the blank image's batch arrives.
    std::ofstream(notImage) << "this is not an image";
    std::string error;
    EXPECT_FALSE(session->deliverImageFile(notImage, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(session->deliverImageFile(env.dataDirectory() + "/missing.png", &error));
    env.drain();
    ASSERT_EQ(delegate->batches.size(), 1u);
    EXPECT_TRUE(delegate->batches[0].empty());

    session->stopRunning();
    // A stopped session refuses even a readable file.
    EXPECT_FALSE(session->deliverImageFile(blank, &error));
}

// A picture a person chose (its bytes, not a file) is the next frame of every session that runs.
TEST_F(CaptureTest, PictureBytesReachTheRunningSessions) {
    std::string path = env.dataDirectory() + "/qr.png";
    ASSERT_TRUE(writeQrImage("picture-frame-91", path, false));
    std::ifstream in(path, std::ios::binary);
    platform::foundation::Bytes picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // runningSessions lists started sessions only: the idle one created next never appears, and
    // stopping removes the running one.
    EXPECT_TRUE(CaptureSession::runningSessions().empty());
    auto idle = CaptureSession::create();
    auto session = runningSession(allMetadataObjectTypes());
    EXPECT_EQ(CaptureSession::runningSessions(), std::vector<std::shared_ptr<CaptureSession>>{session});
    std::string error;
    ASSERT_TRUE(session->deliverImageData(picture, &error)) << error;
    env.drain();
    ASSERT_EQ(delegate->batches.size(), 1u);
    ASSERT_EQ(delegate->batches[0].size(), 1u);
    EXPECT_EQ(delegate->batches[0][0]->stringValue(), "picture-frame-91");

    // Only PNG and JPEG pictures are decoded; anything else, and a picture whose header claims
    // more pixels than a camera frame has, is refused before decoding.
    platform::foundation::Bytes huge(picture.begin(), picture.begin() + 33);
    for (int i : {16, 20}) {  // width and height of the header: 8000 each
        huge[i] = 0, huge[i + 1] = 0, huge[i + 2] = 0x1F, huge[i + 3] = 0x40;
    }
    // Only the first 33 bytes are kept, with width and height patched at offsets 16 and 20, so the
    // pixel count alone must refuse it, with an error naming the reason.
    EXPECT_FALSE(session->deliverImageData(huge, &error));
    EXPECT_NE(error.find("too many pixels"), std::string::npos) << error;
    // Empty bytes, a GIF header, a PNG cut after 40 bytes and a BMP header; each must be refused
    // with an error.
    const std::vector<platform::foundation::Bytes> refused = {
        {},
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
        platform::foundation::Bytes(picture.begin(), picture.begin() + 40),
        {'B', 'M', 0, 0, 0, 0},
    };
    for (const auto& bytes : refused) {
        error.clear();
        EXPECT_FALSE(session->deliverImageData(bytes, &error));
        EXPECT_FALSE(error.empty());
    }
    env.drain();
    // None of the refused pictures added a batch.
    EXPECT_EQ(delegate->batches.size(), 1u);

    session->stopRunning();
    EXPECT_TRUE(CaptureSession::runningSessions().empty());
    // After the stop, the session takes no picture bytes either.
    EXPECT_FALSE(session->deliverImageData(picture, &error));
    (void)idle;
}

TEST(CodeDetectorTest, DetectsInGrayPixelsAndMapsFormatNames) {
    // A null pixel buffer yields no codes.
    EXPECT_TRUE(CodeDetector::detectInGrayImage(nullptr, 10, 10).empty());
    EXPECT_EQ(CodeDetector::typeForFormatName("QRCode"), MetadataObjectTypeQRCode);
    EXPECT_EQ(CodeDetector::typeForFormatName("EAN-13"), MetadataObjectTypeEAN13Code);
    // A format name without a type of its own, such as Codabar, maps to the other-code type.
    EXPECT_EQ(CodeDetector::typeForFormatName("Codabar"), MetadataObjectTypeOtherCode);
}

}  // namespace
