/*
 * Builds a session input for a device, refusing a null device or one with an input failure set;
 * that failure text is copied into *error when a pointer is given.
 */
#include "platform/media/CaptureDeviceInput.h"

namespace platform::media {

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(const std::shared_ptr<CaptureDevice>& device,
                                                                              std::string* error) {
    if (!device) {
        if (error) *error = "No capture device";
        return nullptr;
    }
    if (device->inputFailure()) {
        if (error) *error = *device->inputFailure();
        return nullptr;
    }
    return std::make_shared<CaptureDeviceInput>(device);
}

}  // namespace platform::media
