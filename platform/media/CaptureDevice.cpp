#include "platform/media/CaptureDevice.h"

#include <mutex>

#include "platform/foundation/SharedState.h"

namespace platform::media {

namespace {
std::mutex gMutex;
std::shared_ptr<CaptureDevice> gVideo;

void ensureRegistered() {
    static const bool registered = [] {
        foundation::SharedState::registerReset("platform.media.CaptureDevice", [] {
            std::lock_guard lock(gMutex);
            gVideo.reset();
        });
        return true;
    }();
    (void)registered;
}
}  // namespace

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(const std::string& mediaType) {
    ensureRegistered();
    if (mediaType != MediaTypeVideo) return nullptr;
    std::lock_guard lock(gMutex);
    return gVideo;
}

void CaptureDevice::setDefaultVideoDevice(std::shared_ptr<CaptureDevice> device) {
    ensureRegistered();
    std::lock_guard lock(gMutex);
    gVideo = std::move(device);
}

}  // namespace platform::media
