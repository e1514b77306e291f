#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/MachineReadableCodeObject.h"

namespace platform::media {

class CaptureMetadataOutput;
class CaptureSession;

// The link between a session's input and an output (passed along with each batch).
class CaptureConnection : public foundation::Object {
public:
    std::string className() const override { return "CaptureConnection"; }
};

// Receives the batches of detected codes.
class MetadataOutputObjectsDelegate {
public:
    virtual ~MetadataOutputObjectsDelegate() = default;
    virtual void captureOutput(CaptureMetadataOutput& output, const MetadataObjects& metadataObjects,
                               const std::shared_ptr<CaptureConnection>& connection) = 0;
};

// The output of a capture session that detects machine-readable codes. Each batch of the
// running session reaches the delegate on the delegate's queue, holding only codes of the
// types asked for (metadataObjectTypes); a batch may be empty (nothing in view).
class CaptureMetadataOutput : public foundation::Object {
public:
    std::string className() const override { return "CaptureMetadataOutput"; }

    // The queue must outlive the output (the main and global queues always do).
    void setMetadataObjectsDelegate(std::weak_ptr<MetadataOutputObjectsDelegate> delegate,
                                    foundation::DispatchQueue* queue);
    std::shared_ptr<MetadataOutputObjectsDelegate> metadataObjectsDelegate() const;
    foundation::DispatchQueue* metadataObjectsCallbackQueue() const;

    // Every type that this output can detect once it belongs to a session with a video input;
    // empty before.
    std::vector<std::string> availableMetadataObjectTypes() const;
    // The types to report. Types that are not available are refused: false, nothing changed.
    bool setMetadataObjectTypes(std::vector<std::string> types);
    std::vector<std::string> metadataObjectTypes() const;

    std::shared_ptr<CaptureSession> session() const { return session_.lock(); }

private:
    friend class CaptureSession;
    // Filters the batch and hands it to the delegate on its queue; the session is asked again
    // whether it runs when the batch is delivered, so a stopped session reports nothing more.
    void deliver(const MetadataObjects& objects, const std::shared_ptr<CaptureConnection>& connection);

    mutable std::mutex mutex_;
    std::weak_ptr<MetadataOutputObjectsDelegate> delegate_;
    foundation::DispatchQueue* queue_ = nullptr;
    std::vector<std::string> types_;
    std::weak_ptr<CaptureSession> session_;
};

// The code types the detector knows, in a fixed order.
const std::vector<std::string>& allMetadataObjectTypes();

}  // namespace platform::media
