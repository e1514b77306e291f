#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureMetadataOutput.h"

namespace platform::media {

// A capture session: inputs, outputs, running or not. Frames come from tests (or a frame
// source of the running program): a batch of detected codes, or an image file in which the
// detector looks for codes. Only a running session with a video input passes batches to its
// metadata outputs.
class CaptureSession : public foundation::Object {
public:
    static std::shared_ptr<CaptureSession> create();
    std::string className() const override { return "CaptureSession"; }

    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    // Adds the input unless it cannot be added (null, or already there); returns whether added.
    bool addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    bool canAddOutput(const std::shared_ptr<CaptureMetadataOutput>& output) const;
    // An output belongs to one session at a time.
    bool addOutput(const std::shared_ptr<CaptureMetadataOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureMetadataOutput>& output);
    std::vector<std::shared_ptr<CaptureMetadataOutput>> outputs() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const;
    // How often the session was started and stopped (a start of a running session counts
    // nothing).
    int startCount() const;
    int stopCount() const;

    bool hasVideoInput() const;

    // Frame sources. Each returns whether the batch went to the outputs (the session ran with a
    // video input). Bounds of fed objects are normalised (0..1).
    bool deliverMetadataObjects(const MetadataObjects& objects);
    // Decodes the codes in a PNG or JPEG file and delivers them as one batch (empty when the
    // image shows none). False, with a reason, when the file cannot be read or the session
    // does not run.
    bool deliverImageFile(const std::string& path, std::string* error = nullptr);
    // The same for the bytes of a PNG or JPEG picture (a picture a person chose as the next
    // frame of the camera).
    bool deliverImageData(const foundation::Bytes& data, std::string* error = nullptr);

    // The sessions that run now, in the order they started. The running program hands the
    // pictures that a person chooses for the camera to them (platform/display).
    static std::vector<std::shared_ptr<CaptureSession>> runningSessions();

private:
    CaptureSession() = default;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<CaptureMetadataOutput>> outputs_;
    std::shared_ptr<CaptureConnection> connection_ = std::make_shared<CaptureConnection>();
    bool running_ = false;
    int starts_ = 0, stops_ = 0;
};

}  // namespace platform::media
