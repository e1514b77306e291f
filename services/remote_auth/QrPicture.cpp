/*
 * Draws a text as a QR code PNG held in memory. libqrencode encodes the text into a square grid of
 * modules. Each dark module is painted as a block of pixels on a white greyscale canvas, with a
 * blank margin on every side. stb_image_write compresses the canvas, and appendBytes collects its
 * output.
 */
#include "services/remote_auth/QrPicture.h"

#include <memory>
#include <vector>

#include <qrencode.h>
#include <stb_image_write.h>

namespace services::remote_auth {

namespace {

// Deleter that lets a unique_ptr return the encoder's QRcode to libqrencode on every return path.
struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// stb_image_write calls this once per chunk of encoded PNG data. Each chunk is appended to the
// Bytes passed as the context.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<platform::foundation::Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::optional<platform::foundation::Bytes> QrPicture::png(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // Version 0 lets libqrencode choose the smallest version that holds the text. A null result
    // means encoding failed.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M));
    if (!code) return std::nullopt;
    const int modules = code->width;
    // For example, a 21-module code gives (21 + 2·4) · 8 = 232 pixels per side.
    const int side = (modules + 2 * kQuietZoneModules) * kPixelsPerModule;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, 255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The low bit of each module says black.
            if (!(code->data[y * modules + x] & 1)) continue;
            const int top = (y + kQuietZoneModules) * kPixelsPerModule;
            const int left = (x + kQuietZoneModules) * kPixelsPerModule;
            for (int dy = 0; dy < kPixelsPerModule; ++dy)
                for (int dx = 0; dx < kPixelsPerModule; ++dx)
                    pixels[static_cast<std::size_t>(top + dy) * side + left + dx] = 0;
        }
    }
    platform::foundation::Bytes out;
    // One channel at one byte per pixel, so each row's stride equals its width. A zero return
    // means the write failed.
    if (!stbi_write_png_to_func(&appendBytes, &out, side, side, 1, pixels.data(), side)) return std::nullopt;
    return out;
}

}  // namespace services::remote_auth
