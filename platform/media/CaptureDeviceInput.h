#pragma once

#include <memory>
#include <string>

#include "platform/media/CaptureDevice.h"

namespace platform::media {

// The input of a capture session that reads a device.
class CaptureDeviceInput : public foundation::Object {
public:
    // The input, or null with the reason in *error when the device cannot be opened.
    static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<CaptureDevice>& device,
                                                                     std::string* error = nullptr);
    std::string className() const override { return "CaptureDeviceInput"; }
    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}

private:
    std::shared_ptr<CaptureDevice> device_;
};

}  // namespace platform::media
