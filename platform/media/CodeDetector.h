#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

#include "platform/media/MachineReadableCodeObject.h"

namespace platform::media {

// Finds machine-readable codes in still images: PNG or JPEG files, or 8-bit grey pixels.
// Bounds are normalised to the image (0..1, origin top left).
class CodeDetector {
public:
    // Absent, with a reason, when the file cannot be read as an image; an empty list when the
    // image shows no code.
    static std::optional<MetadataObjects> detectInImageFile(const std::string& path, std::string* error = nullptr);
    // The same for the bytes of a picture (a PNG or JPEG file's contents, as a person chooses
    // one). Anything else, and pictures larger than kMaxPicturePixels, are refused with a
    // reason before any decoding.
    static std::optional<MetadataObjects> detectInImageData(const foundation::Bytes& data, std::string* error = nullptr);
    static constexpr long kMaxPicturePixels = 40L * 1000 * 1000;
    // Grey pixels, one byte each, row after row (rowStride bytes per row; 0 means width).
    static MetadataObjects detectInGrayImage(const std::uint8_t* pixels, int width, int height, int rowStride = 0);

    // The code type of a detector symbology name, as listed in MachineReadableCodeObject.h.
    static std::string typeForFormatName(const std::string& name);
};

}  // namespace platform::media
