/*
 * Builds images from bundle lookups, from encoded bytes or from drawing, and turns any image into
 * PNG bytes. The name-based factories split a path into a bundle directory and a file, then ask
 * Bundle::imageInfo for the size and scale. withData checks the PNG, GIF or JPEG signature to read
 * a size, and keeps the bytes. pngData returns stored PNG bytes unchanged. Otherwise it assembles
 * a fully transparent PNG by hand from chunk, put32 and crc32, with no image library.
 */
#include "platform/ui/Image.h"

#include <array>
#include <cmath>

#include "platform/ui/Bundle.h"

namespace platform::ui {

using foundation::Bytes;

namespace {
const std::string kBundleSuffix = ".bundle/";

// Computes the standard CRC-32 that PNG chunks require, building the 256-entry table once on the
// first call. The crc argument seeds a running value so that calls can be chained; this function
// does the inversion before and after.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Appends v big-endian, most significant byte first, which is how PNG stores lengths and
// checksums.
void put32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Writes one PNG chunk: the length of the data alone, then the type and data, then a CRC over the
// type and data but not the length. The type must have at least 4 characters.
void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

// A transparent RGBA PNG of the given pixel size, its pixel data in stored deflate blocks.
Bytes blankPng(std::uint32_t w, std::uint32_t h) {
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods, all 0.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    Bytes raw;
    raw.reserve(static_cast<std::size_t>(h) * (1 + 4 * w));
    // Each scanline is a filter byte 0 followed by 4 zero bytes per pixel. For example, w=2 and
    // h=3 give 3*(1+8)=24 raw bytes.
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), static_cast<std::size_t>(4) * w, 0);
    }
    // zlib header, followed by uncompressed stored deflate blocks.
    Bytes z{0x78, 0x01};
    std::size_t pos = 0;
    // The do/while emits at least one final block. Each block holds at most 65535 bytes: a BFINAL
    // byte, then LEN and its complement NLEN, both little-endian. For example, 70000 bytes give a
    // block of 65535, then a final block of 4465.
    do {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        bool last = pos + n >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n & 0xFF));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n & 0xFF));
        z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Computes Adler-32 over the raw scanlines, modulo 65521, and appends it big-endian as the
    // zlib trailer.
    std::uint32_t a = 1, b = 0;
    for (auto c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

std::uint32_t be32(const Bytes& d, std::size_t at) {
    return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) | d[at + 3];
}

// Requires at least 24 bytes so that be32 can read the IHDR width and height at offsets 16 and 20.
bool isPng(const Bytes& d) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return d.size() >= 24 && std::equal(sig, sig + 8, d.begin());
}

// Returns null when there is no bundle or it has no info for the file; otherwise info gives the
// size first, then the scale.
std::shared_ptr<Image> fromBundle(const std::shared_ptr<Bundle>& bundle, const std::string& file) {
    if (!bundle) return nullptr;
    auto info = bundle->imageInfo(file);
    if (!info) return nullptr;
    return std::make_shared<Image>(file, info->first, info->second);
}
}  // namespace

Image::Image(std::string name, Size size, double scale) : name_(std::move(name)), size_(size), scale_(scale) {}

// A name containing ".bundle/" is split after it: everything through ".bundle" becomes a bundle
// under the main bundle's path, and the rest is the file. For example, "Icons.bundle/star.png"
// opens "<main>/Icons.bundle" and looks up "star.png"; the image keeps the full name.
std::shared_ptr<Image> Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    auto cut = name.find(kBundleSuffix);
    if (cut != std::string::npos) {
        auto bundle = Bundle::withPath(Bundle::main()->path() + "/" + name.substr(0, cut + kBundleSuffix.size() - 1));
        auto img = fromBundle(bundle, name.substr(cut + kBundleSuffix.size()));
        if (img) img->name_ = name;
        return img;
    }
    return fromBundle(Bundle::main(), name);
}

// Splits at the last slash into a directory and a file; a path with no slash gives nullptr. The
// image's name becomes the whole path.
std::shared_ptr<Image> Image::contentsOfFile(const std::string& path) {
    auto cut = path.rfind('/');
    if (cut == std::string::npos) return nullptr;
    auto img = fromBundle(Bundle::withPath(path.substr(0, cut)), path.substr(cut + 1));
    if (img) img->name_ = path;
    return img;
}

// The point size is the pixel size divided by scale. PNG width and height are read big-endian from
// IHDR; GIF reads 16-bit little-endian values at offsets 6 and 8; JPEG is recognised by its first
// three bytes only and is given 1x1.
std::shared_ptr<Image> Image::withData(const Bytes& data, double scale) {
    Size size;
    if (isPng(data)) {
        size = {be32(data, 16) / scale, be32(data, 20) / scale};
    } else if (data.size() >= 10 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F' && data[3] == '8') {
        size = {(data[6] | (data[7] << 8)) / scale, (data[8] | (data[9] << 8)) / scale};
    } else if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        size = {1, 1};
    } else {
        return nullptr;
    }
    auto img = std::make_shared<Image>("", size, scale);
    img->data_ = data;
    return img;
}

std::shared_ptr<Image> Image::drawn(Size size, double scale, std::string contents) {
    auto img = std::make_shared<Image>("", size, scale);
    img->contents_ = std::move(contents);
    return img;
}

std::string Image::description() const {
    return "<Image " + (name_.empty() ? std::string("(drawn)") : name_) + " " +
           Rect(0, 0, size_.width, size_.height).description() + (isTemplate() ? " template" : "") + ">";
}

// Copies every field, including stored bytes and drawn contents, and changes only the mode.
std::shared_ptr<Image> Image::imageWithRenderingMode(RenderingMode mode) const {
    auto copy = std::make_shared<Image>(*this);
    copy->mode_ = mode;
    return copy;
}

// Data that is not PNG, such as GIF or JPEG, is not converted, so a blank PNG is returned instead.
// Its pixel size is the point size times scale, rounded and at least 1: for example, 20.4x10 at
// scale 2 gives 41x20.
Bytes Image::pngData() const {
    if (isPng(data_)) return data_;
    auto w = static_cast<std::uint32_t>(std::max(1.0, std::round(size_.width * scale_)));
    auto h = static_cast<std::uint32_t>(std::max(1.0, std::round(size_.height * scale_)));
    return blankPng(w, h);
}

}  // namespace platform::ui
