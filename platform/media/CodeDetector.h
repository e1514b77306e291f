#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/media/MachineReadableCodeObject.h"

namespace platform::media {

// Finds machine-readable codes in still images: PNG or JPEG files, or 8-bit grey pixels.
// Bounds are normalised to the image (0..1, origin top left).
class CodeDetector {
public:
    // Absent, with a reason, when the file cannot be read as an image; an empty list when the
    // image shows no code.
    static std::optional<MetadataObjects> detectInImageFile(const std::string& path, std::string* error = nullptr);
    // Grey pixels, one byte each, row after row (rowStride bytes per row; 0 means width).
    static MetadataObjects detectInGrayImage(const std::uint8_t* pixels, int width, int height, int rowStride = 0);

    // The code type of a detector symbology name, as listed in MachineReadableCodeObject.h.
    static std::string typeForFormatName(const std::string& name);
};

}  // namespace platform::media
