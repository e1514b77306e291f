/*
 * Keeps one process-wide default video device behind a mutex; asking for any media type other than
 * video gives null, and installing null removes the device.
 */
#include "platform/media/CaptureDevice.h"

#include <mutex>


namespace platform::media {

namespace {
std::mutex captureMutex;
std::shared_ptr<CaptureDevice> gVideo;

}  // namespace

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(const std::string& mediaType) {
    if (mediaType != MediaTypeVideo) return nullptr;
    std::lock_guard lock(captureMutex);
    return gVideo;
}

void CaptureDevice::setDefaultVideoDevice(std::shared_ptr<CaptureDevice> device) {
    std::lock_guard lock(captureMutex);
    gVideo = std::move(device);
}

}  // namespace platform::media
