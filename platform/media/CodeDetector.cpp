/*
 * Decodes PNG or JPEG images to 8-bit grey pixels with stb_image and passes them to ZXing, which
 * reads every barcode it finds. Each result becomes a code object whose bounds and corners are
 * divided by the image size, so they lie in 0..1 with the origin at top left. The byte path checks
 * format, length and pixel count before decoding; the file path loads directly.
 */
#include "platform/media/CodeDetector.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

// Texts come out of the detector as UTF-8.
#define ZX_USE_UTF8 1
#include <stb_image.h>
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

namespace platform::media {

namespace {

// No format yields the Code39Mod43 or ITF14 types, and any unlisted format becomes the other type.
std::string codeTypeOf(ZXing::BarcodeFormat format) {
    using F = ZXing::BarcodeFormat;
    switch (format) {
        case F::UPCE: return MetadataObjectTypeUPCECode;
        case F::Code39: return MetadataObjectTypeCode39Code;
        case F::Code93: return MetadataObjectTypeCode93Code;
        case F::Code128: return MetadataObjectTypeCode128Code;
        case F::EAN8: return MetadataObjectTypeEAN8Code;
        case F::EAN13: return MetadataObjectTypeEAN13Code;
        case F::Aztec: return MetadataObjectTypeAztecCode;
        case F::PDF417: return MetadataObjectTypePDF417Code;
        case F::DataMatrix: return MetadataObjectTypeDataMatrixCode;
        case F::ITF: return MetadataObjectTypeInterleaved2of5Code;
        case F::QRCode: return MetadataObjectTypeQRCode;
        default: return MetadataObjectTypeOtherCode;
    }
}

}  // namespace

MetadataObjects CodeDetector::detectInGrayImage(const std::uint8_t* pixels, int width, int height, int rowStride) {
    MetadataObjects found;
    // A null buffer or a non-positive size gives an empty list, not an error.
    if (!pixels || width <= 0 || height <= 0) return found;
    ZXing::ImageView image(pixels, width, height, ZXing::ImageFormat::Lum, rowStride > 0 ? rowStride : width);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Any);
    // Tries every format, rotated images and a slower, more thorough search.
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(image, hints)) {
        if (!result.isValid()) continue;
        const auto& position = result.position();
        // Min starts at the image size and max at 0, so they close in on the corner points. On a
        // 400×200 image, corners at x 100..300 and y 50..150 give bounds 0.25, 0.25, 0.5, 0.5.
        double minX = width, minY = height, maxX = 0, maxY = 0;
        std::vector<ui::Point> corners;
        for (const auto& p : position) {
            minX = std::min<double>(minX, p.x);
            minY = std::min<double>(minY, p.y);
            maxX = std::max<double>(maxX, p.x);
            maxY = std::max<double>(maxY, p.y);
            corners.push_back({static_cast<double>(p.x) / width, static_cast<double>(p.y) / height});
        }
        ui::Rect bounds(minX / width, minY / height, (maxX - minX) / width, (maxY - minY) / height);
        std::string text = result.text();
        std::optional<std::string> value;
        // Text is kept when non-empty, or when there are no raw bytes either; a code with bytes
        // but no text gets no stringValue.
        if (!text.empty() || result.bytes().empty()) value = std::move(text);
        found.push_back(std::make_shared<MachineReadableCodeObject>(codeTypeOf(result.format()), std::move(value), bounds,
                                                                     std::move(corners)));
    }
    return found;
}

std::optional<MetadataObjects> CodeDetector::detectInImageFile(const std::string& path, std::string* error) {
    int width = 0, height = 0, channels = 0;
    // Requesting one channel makes stb convert to grey, while channels still receives the file's
    // own count. The unique_ptr frees the pixels on every return.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(path.c_str(), &width, &height, &channels, 1),
                                                     stbi_image_free);
    if (!pixels) {
        if (error) *error = std::string("cannot read image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "unknown");
        return std::nullopt;
    }
    return detectInGrayImage(pixels.get(), width, height, width);
}

std::optional<MetadataObjects> CodeDetector::detectInImageData(const foundation::Bytes& data, std::string* error) {
    auto refuse = [&](const std::string& why) -> std::optional<MetadataObjects> {
        if (error) *error = why;
        return std::nullopt;
    };
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const bool isPng = data.size() >= 8 && std::equal(png, png + 8, data.begin());
    const bool isJpeg = data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    if (!isPng && !isJpeg) return refuse("the picture is neither a PNG nor a JPEG image");
    // stb takes an int length, so larger buffers are refused before the cast.
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return refuse("the picture is too large");
    const int length = static_cast<int>(data.size());
    int width = 0, height = 0, channels = 0;
    // Reads only the header, so the pixel cap below is checked before any pixels are allocated.
    if (!stbi_info_from_memory(data.data(), length, &width, &height, &channels))
        return refuse(std::string("cannot read image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "unknown"));
    // The product is taken in long. For example, 8000×6000 is 48 million pixels, which is over the
    // 40 million cap.
    if (width <= 0 || height <= 0 || static_cast<long>(width) * height > kMaxPicturePixels)
        return refuse("the picture has too many pixels");
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data.data(), length, &width, &height, &channels, 1),
                                                     stbi_image_free);
    if (!pixels)
        return refuse(std::string("cannot read image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "unknown"));
    return detectInGrayImage(pixels.get(), width, height, width);
}

std::string CodeDetector::typeForFormatName(const std::string& name) {
    // Any format the switch does not list, including whatever an unknown name parses to, gives the
    // other type.
    return codeTypeOf(ZXing::BarcodeFormatFromString(name));
}

}  // namespace platform::media
