#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::media {

inline const std::string MediaTypeVideo = "vide";
inline const std::string MediaTypeAudio = "soun";

// A camera. There is none unless one is installed (setDefaultVideoDevice): until then
// defaultDeviceWithMediaType gives absent, as on a device without a camera.
class CaptureDevice : public foundation::Object {
public:
    CaptureDevice(std::string uniqueID, std::string localizedName)
        : uniqueID_(std::move(uniqueID)), localizedName_(std::move(localizedName)) {}
    std::string className() const override { return "CaptureDevice"; }

    static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(const std::string& mediaType);
    // Installs (or, with null, removes) the default video device.
    static void setDefaultVideoDevice(std::shared_ptr<CaptureDevice> device);

    const std::string& uniqueID() const { return uniqueID_; }
    const std::string& localizedName() const { return localizedName_; }

    // When set, creating an input for this device fails with this text (camera access denied,
    // device busy...).
    void setInputFailure(std::optional<std::string> failure) { inputFailure_ = std::move(failure); }
    const std::optional<std::string>& inputFailure() const { return inputFailure_; }

private:
    std::string uniqueID_;
    std::string localizedName_;
    std::optional<std::string> inputFailure_;
};

}  // namespace platform::media
