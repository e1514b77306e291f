/*
 * Shows a capture session as a view whose dump line tells whether the session runs, and scales
 * normalised code coordinates to the view's bounds.
 */
#include "platform/media/CapturePreviewLayer.h"

namespace platform::media {

std::shared_ptr<CapturePreviewLayer> CapturePreviewLayer::layerWithSession(std::shared_ptr<CaptureSession> session) {
    return std::make_shared<CapturePreviewLayer>(std::move(session));
}

CapturePreviewLayer::CapturePreviewLayer(std::shared_ptr<CaptureSession> session) : session_(std::move(session)) {}

std::string CapturePreviewLayer::dumpLine() const {
    std::string line = View::dumpLine();
    line += " [camera preview";
    // A layer without a session dumps as stopped.
    line += session_ && session_->isRunning() ? ", running]" : ", stopped]";
    return line;
}

std::shared_ptr<MachineReadableCodeObject> CapturePreviewLayer::transformedMetadataObjectForMetadataObject(
    const std::shared_ptr<MachineReadableCodeObject>& object) const {
    if (!object) return nullptr;
    ui::Rect b = bounds();
    ui::Rect r = object->bounds();
    // Each axis is scaled by the layer's size. On a 200×100 layer, a code at x 0.25 with width 0.5
    // becomes x 50 with width 100.
    ui::Rect converted(r.x() * b.width(), r.y() * b.height(), r.width() * b.width(), r.height() * b.height());
    std::vector<ui::Point> corners;
    for (const auto& p : object->corners()) corners.push_back({p.x * b.width(), p.y * b.height()});
    return std::make_shared<MachineReadableCodeObject>(object->type(), object->stringValue(), converted,
                                                       std::move(corners));
}

}  // namespace platform::media
