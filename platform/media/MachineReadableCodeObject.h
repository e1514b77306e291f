#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::media {

// Types of machine-readable codes that a metadata output can detect.
inline const std::string MetadataObjectTypeUPCECode = "code.upc-e";
inline const std::string MetadataObjectTypeCode39Code = "code.code-39";
inline const std::string MetadataObjectTypeCode39Mod43Code = "code.code-39-mod-43";
inline const std::string MetadataObjectTypeCode93Code = "code.code-93";
inline const std::string MetadataObjectTypeCode128Code = "code.code-128";
inline const std::string MetadataObjectTypeEAN8Code = "code.ean-8";
inline const std::string MetadataObjectTypeEAN13Code = "code.ean-13";
inline const std::string MetadataObjectTypeAztecCode = "code.aztec";
inline const std::string MetadataObjectTypePDF417Code = "code.pdf417";
inline const std::string MetadataObjectTypeITF14Code = "code.itf-14";
inline const std::string MetadataObjectTypeDataMatrixCode = "code.datamatrix";
inline const std::string MetadataObjectTypeInterleaved2of5Code = "code.interleaved-2-of-5";
inline const std::string MetadataObjectTypeQRCode = "code.qr";
// Codes that the detector can read but that none of the types above names (Codabar, UPC-A...).
inline const std::string MetadataObjectTypeOtherCode = "code.other";

// One detected code: its type, its text (absent when the code carries none that reads as
// text) and where it lies. In a detection batch the bounds are normalised to the frame
// (0..1 on both axes, origin top left); the preview layer converts them to its own points.
class MachineReadableCodeObject : public foundation::Object {
public:
    MachineReadableCodeObject(std::string type, std::optional<std::string> stringValue, ui::Rect bounds,
                              std::vector<ui::Point> corners = {})
        : type_(std::move(type)), stringValue_(std::move(stringValue)), bounds_(bounds), corners_(std::move(corners)) {}

    std::string className() const override { return "MachineReadableCodeObject"; }
    const std::string& type() const { return type_; }
    const std::optional<std::string>& stringValue() const { return stringValue_; }
    ui::Rect bounds() const { return bounds_; }
    const std::vector<ui::Point>& corners() const { return corners_; }

private:
    std::string type_;
    std::optional<std::string> stringValue_;
    ui::Rect bounds_;
    std::vector<ui::Point> corners_;
};

using MetadataObjects = std::vector<std::shared_ptr<MachineReadableCodeObject>>;

}  // namespace platform::media
