/*
 * Answers device questions from the platform's device profile, its local-authentication context
 * and its system version text. One static table pairs each DeviceVersion raw value with a display
 * name and the machine identifiers of that model. The constructor turns the table into an
 * identifier-to-value map, and deviceVersion looks the running machine up there through the shared
 * instance, while name lookups scan the table by value instead. Screen answers build on each
 * other: resolutionSize classifies the point length, isZoomed checks that class against the scale,
 * and deviceSize moves a zoomed class up one step. Feature checks first compare the OS version and
 * only then ask the platform.
 */
#include "Keystead/KDCompactDeviceInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/TextCompare.h"
#include "platform/localauth/LAContext.h"

namespace keystead {

namespace {

// One table row: value is the DeviceVersion raw value, and identifiers may be empty, as in the
// "Unknown Device" row, whose value therefore never appears in the identifier map.
struct ModelEntry {
    long value;
    const char* name;
    std::vector<const char*> identifiers;
};

// Every DeviceVersion with its display name and the machine identifiers that name it.
const std::vector<ModelEntry>& modelTable() {
    // Built once on the first call and kept for the program's life, so pointers into it that
    // entryOf returns and the name texts stay valid.
    static const std::vector<ModelEntry> table = {
        {-111, "Unknown Device", {}},
        {1, "Simulator", {"i386", "x86_64"}},
        {3, "iPhone 4", {"iPhone3,1", "iPhone3,2", "iPhone3,3"}},
        {4, "iPhone 4S", {"iPhone4,1", "iPhone4,2", "iPhone4,3"}},
        {5, "iPhone 5", {"iPhone5,1", "iPhone5,2"}},
        {6, "iPhone 5C", {"iPhone5,3", "iPhone5,4"}},
        {7, "iPhone 5S", {"iPhone6,1", "iPhone6,2"}},
        {8, "iPhone 6", {"iPhone7,2"}},
        {9, "iPhone 6 Plus", {"iPhone7,1"}},
        {10, "iPhone 6S", {"iPhone8,1"}},
        {11, "iPhone 6S Plus", {"iPhone8,2"}},
        {12, "iPhone 7", {"iPhone9,1", "iPhone9,3"}},
        {13, "iPhone 7 Plus", {"iPhone9,2", "iPhone9,4"}},
        {14, "iPhone 8", {"iPhone10,1", "iPhone10,4"}},
        {15, "iPhone 8 Plus", {"iPhone10,2", "iPhone10,5"}},
        {16, "iPhone X", {"iPhone10,3", "iPhone10,6"}},
        {17, "iPhone SE", {"iPhone8,4"}},
        {18, "iPhone XS", {"iPhone11,2"}},
        {19, "iPhone XS Max", {"iPhone11,6"}},
        {20, "iPhone XS Max China", {"iPhone11,4"}},
        {21, "iPhone XR", {"iPhone11,8"}},
        {22, "iPhone 11", {"iPhone12,1"}},
        {23, "iPhone 11 Pro", {"iPhone12,3"}},
        {24, "iPhone 11 Pro Max", {"iPhone12,5"}},
        {25, "iPhone 12", {"iPhone13,2"}},
        {26, "iPhone 12 Mini", {"iPhone13,1"}},
        {27, "iPhone 12 Pro", {"iPhone13,3"}},
        {28, "iPhone 12 Pro Max", {"iPhone13,4"}},
        {100, "iPad 1", {"iPad1,1"}},
        {102, "iPad 2", {"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"}},
        {103, "iPad Mini", {"iPad2,5", "iPad2,6", "iPad2,7"}},
        {104, "iPad 3", {"iPad3,1", "iPad3,2", "iPad3,3"}},
        {105, "iPad 4", {"iPad3,4", "iPad3,5", "iPad3,6"}},
        {106, "iPad Air", {"iPad4,1", "iPad4,2", "iPad4,3"}},
        {107, "iPad Mini 2", {"iPad4,4", "iPad4,5", "iPad4,6"}},
        {108, "iPad Air 2", {"iPad5,3", "iPad5,4"}},
        {109, "iPad Mini 3", {"iPad4,7", "iPad4,8", "iPad4,9"}},
        {110, "iPad Mini 4", {"iPad5,1", "iPad5,2"}},
        {111, "iPad Pro 12.9 inch", {"iPad6,7", "iPad6,8"}},
        {112, "iPad Pro 9.7 inch", {"iPad6,3", "iPad6,4"}},
        {113, "iPad 5", {"iPad6,11", "iPad6,12"}},
        {114, "iPad Pro 12.9 inch", {"iPad7,1", "iPad7,2"}},
        {115, "iPad Pro 10.5 inch", {"iPad7,3", "iPad7,4"}},
        {116, "iPad Pro 11", {"iPad8,1", "iPad8,2", "iPad8,3", "iPad8,4"}},
        {117, "iPad Pro 12.9", {"iPad8,5", "iPad8,6", "iPad8,7", "iPad8,8"}},
        {118, "iPad Mini 5", {"iPad11,1", "iPad11,2"}},
        {119, "iPad Air 3", {"iPad11,3", "iPad11,4"}},
        {120, "iPad 7", {"iPad7,11", "iPad7,12"}},
        {121, "iPad Pro 11 Inch 2", {"iPad8,9", "iPad8,10"}},
        {122, "iPad Pro 12 Inch 4", {"iPad8,11", "iPad8,12"}},
        {123, "iPad 8", {"iPad11,6", "iPad11,7"}},
        {124, "iPad Air 4", {"iPad13,1", "iPad13,2"}},
        {200, "iPod Touch 1st Gen", {"iPod1,1"}},
        {201, "iPod Touch 2nd Gen", {"iPod2,1"}},
        {202, "iPod Touch 3rd Gen", {"iPod3,1"}},
        {203, "iPod Touch 4th Gen", {"iPod4,1"}},
        {204, "iPod Touch 5th Gen", {"iPod5,1"}},
        {205, "iPod Touch 6th Gen", {"iPod7,1"}},
        {206, "iPod Touch 7th Gen", {"iPod9,1"}},
    };
    return table;
}

// Linear scan in table order. A value with no row, for example 2 or 101, gives nullptr, which
// deviceName turns into an absent result.
const ModelEntry* entryOf(long value) {
    for (const auto& entry : modelTable()) {
        if (entry.value == value) return &entry;
    }
    return nullptr;
}

bool isValidUtf8(const std::string& text) {
    std::size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    // Walks one encoded character per iteration. A byte below 0x80 is a whole character; otherwise
    // the lead byte gives the count of continuation bytes and the high bits of the code point.
    while (i < text.size()) {
        const unsigned char c = s[i];
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        // The last continuation byte sits at i + extra and must lie inside the text, so a sequence
        // cut off at the end fails here before any byte past the end is read.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Smallest code point each length may encode. Example: C3 A9 gives cp = (0x03 << 6) | 0x29
        // = 0xE9, which is at least 0x80 and passes, while C0 80 gives 0 and is rejected as
        // overlong. Surrogates and values above 0x10FFFF are rejected too.
        static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

// Fills the identifier map from the table. If an identifier were listed twice, emplace would keep
// the first value.
KDCompactDeviceInfo::KDCompactDeviceInfo() {
    for (const auto& entry : modelTable()) {
        for (const char* identifier : entry.identifiers) deviceNamesByCode_.emplace(identifier, entry.value);
    }
}

std::shared_ptr<KDCompactDeviceInfo> KDCompactDeviceInfo::shared() {
    // A function-local static, so the instance is created once even under concurrent first calls
    // and is shared by every caller.
    static const std::shared_ptr<KDCompactDeviceInfo> instance = std::make_shared<KDCompactDeviceInfo>();
    return instance;
}

DeviceVersion KDCompactDeviceInfo::deviceVersion() {
    const auto field = platform::device::DeviceProfile::current().machineField();
    // The machine field is a fixed-size byte area. strnlen reads up to the first NUL or the
    // field's end, whichever comes first, so a field with no terminator still yields a bounded
    // string.
    const std::string machine(field.data(), strnlen(field.data(), field.size()));
    // Text that is not well-formed UTF-8 is reported as UnknownDevice without being looked up.
    if (!isValidUtf8(machine)) return DeviceVersion::UnknownDevice;
    const auto& table = shared()->deviceNamesByCode();
    const auto found = table.find(machine);
    if (found == table.end() || entryOf(found->second) == nullptr) return DeviceVersion::UnknownDevice;
    return static_cast<DeviceVersion>(found->second);
}

std::optional<std::string> KDCompactDeviceInfo::deviceName(long deviceVersion) {
    const ModelEntry* entry = entryOf(deviceVersion);
    if (entry == nullptr) return std::nullopt;
    return std::string(entry->name);
}

std::optional<std::string> KDCompactDeviceInfo::deviceNameString() {
    return deviceName(static_cast<long>(deviceVersion()));
}

DeviceSize KDCompactDeviceInfo::resolutionSize() {
    const auto& profile = platform::device::DeviceProfile::current();
    const auto bounds = profile.screenBounds();
    // From OS 8 on, the longer side is used, so a landscape 667 by 375 screen still gives 667 and
    // Screen4_7Inch. Before that only the height counts.
    const double points = versionGreaterThanOrEqualTo("8") ? std::max(bounds.height, bounds.width) : bounds.height;
    if (points == 480) return DeviceSize::Screen3_5Inch;
    if (points == 568) return DeviceSize::Screen4Inch;
    if (points == 667) return DeviceSize::Screen4_7Inch;
    if (points == 736) return DeviceSize::Screen5_5Inch;
    if (points == 812) return DeviceSize::Screen5_8Inch;
    // 896 points covers two classes, told apart by scale: 2.0 gives Screen6_1Inch, 3.0 gives
    // Screen6_5Inch, and any other scale falls through to UnknownSize.
    if (points == 896) {
        const double scale = profile.screenScale();
        if (scale == 2.0) return DeviceSize::Screen6_1Inch;
        if (scale == 3.0) return DeviceSize::Screen6_5Inch;
    }
    return DeviceSize::UnknownSize;
}

bool KDCompactDeviceInfo::isZoomed() {
    const auto& profile = platform::device::DeviceProfile::current();
    const DeviceSize size = resolutionSize();
    // True when a 4-inch class reports a native scale above 2.0, or a 4.7-inch class reports scale
    // 3.0. Any other class is never zoomed.
    return (size == DeviceSize::Screen4Inch && profile.screenNativeScale() > 2.0) ||
           (size == DeviceSize::Screen4_7Inch && profile.screenScale() == 3.0);
}

DeviceSize KDCompactDeviceInfo::deviceSize() {
    const DeviceSize size = resolutionSize();
    if (!isZoomed()) return size;
    // A zoomed screen moves up one class: 4 inch becomes 4.7 inch, and 4.7 inch becomes 5.5 inch.
    if (size == DeviceSize::Screen4Inch) return DeviceSize::Screen4_7Inch;
    if (size == DeviceSize::Screen4_7Inch) return DeviceSize::Screen5_5Inch;
    return size;
}

std::optional<std::string> KDCompactDeviceInfo::deviceSizeName(long deviceSize) {
    // Indexed by DeviceSize raw value, so entry n is the text for raw value n.
    static const char* const names[] = {"Unknown Size", "3.5 inch", "4 inch", "4.7 inch",
                                        "5.5 inch",     "5.8 inch", "6.1 inch", "6.5 inch"};
    if (deviceSize < 0 || deviceSize > 7) return std::nullopt;
    return std::string(names[deviceSize]);
}

bool KDCompactDeviceInfo::deviceSupportFaceID() {
    // Below OS 11 the answer is false and no authentication context is created.
    if (!versionGreaterThanOrEqualTo("11")) return false;
    platform::localauth::LAContext context;
    // The biometry type is read only after canEvaluatePolicy has run on the same context, and a
    // device that cannot evaluate the policy answers false whatever its type.
    const bool can = context.canEvaluatePolicy(platform::localauth::LAPolicy::DeviceOwnerAuthenticationWithBiometrics);
    return can && context.biometryType() == platform::localauth::LABiometryType::FaceID;
}

bool KDCompactDeviceInfo::deviceSupportTouchID() {
    platform::localauth::LAContext context;
    const bool can = context.canEvaluatePolicy(platform::localauth::LAPolicy::DeviceOwnerAuthenticationWithBiometrics);
    return can && context.biometryType() == platform::localauth::LABiometryType::TouchID;
}

bool KDCompactDeviceInfo::deviceSupportSecureEnclave() {
    // Below OS 9 the answer is false. From then on, the listed raw values (Simulator, iPhone 4
    // through 5C, iPad 1 through Mini 2, iPod Touch 1st through 6th Gen) give false, and every
    // other value, including UnknownDevice (-111) and iPod Touch 7th Gen (206), gives true.
    if (!versionGreaterThanOrEqualTo("9")) return false;
    switch (static_cast<long>(deviceVersion())) {
        case 1: case 3: case 4: case 5: case 6:
        case 100: case 102: case 103: case 104: case 105: case 106: case 107:
        case 200: case 201: case 202: case 203: case 204: case 205:
            return false;
        default:
            return true;
    }
}

int KDCompactDeviceInfo::compareSystemVersion(const std::string& version) const {
    // The sign of the result orders the running system's version against the argument, and the
    // five version predicates below read only that sign.
    return platform::foundation::TextCompare::numeric(platform::device::DeviceProfile::current().systemVersion(), version);
}

bool KDCompactDeviceInfo::versionEqualTo(const std::string& version) { return compareSystemVersion(version) == 0; }
bool KDCompactDeviceInfo::versionGreaterThan(const std::string& version) { return compareSystemVersion(version) > 0; }
bool KDCompactDeviceInfo::versionGreaterThanOrEqualTo(const std::string& version) { return compareSystemVersion(version) >= 0; }
bool KDCompactDeviceInfo::versionLessThan(const std::string& version) { return compareSystemVersion(version) < 0; }
bool KDCompactDeviceInfo::versionLessThanOrEqualTo(const std::string& version) { return compareSystemVersion(version) <= 0; }

}  // namespace keystead
