#pragma once

#include <memory>
#include <string>

#include "platform/media/CaptureSession.h"
#include "platform/ui/View.h"

namespace platform::media {

inline const std::string LayerVideoGravityResize = "Resize";
inline const std::string LayerVideoGravityResizeAspect = "ResizeAspect";
inline const std::string LayerVideoGravityResizeAspectFill = "ResizeAspectFill";

// The camera preview of a capture session. It is a view here (added where the preview layer
// goes, under the controls that must lie over it); it converts detected codes from frame
// coordinates to its own.
class CapturePreviewLayer : public ui::View {
public:
    static std::shared_ptr<CapturePreviewLayer> layerWithSession(std::shared_ptr<CaptureSession> session);
    explicit CapturePreviewLayer(std::shared_ptr<CaptureSession> session);

    std::string className() const override { return "CapturePreviewLayer"; }
    std::string dumpLine() const override;

    const std::shared_ptr<CaptureSession>& session() const { return session_; }
    const std::string& videoGravity() const { return videoGravity_; }
    void setVideoGravity(std::string gravity) { videoGravity_ = std::move(gravity); }

    // The same code with its bounds (and corners) in this layer's points: the normalised
    // frame coordinates scaled to the layer's bounds.
    std::shared_ptr<MachineReadableCodeObject> transformedMetadataObjectForMetadataObject(
        const std::shared_ptr<MachineReadableCodeObject>& object) const;

private:
    std::shared_ptr<CaptureSession> session_;
    std::string videoGravity_ = LayerVideoGravityResizeAspect;
};

}  // namespace platform::media
