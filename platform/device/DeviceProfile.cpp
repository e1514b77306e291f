/*
 * Answers questions about the device the process presents by taking each fact from the first
 * available of three sources: a value stored by a setter, the shared Settings, then a fixed
 * default. Each getter holds mutex_ only while it checks its stored value and releases it before
 * it reads Settings. Each setter stores its value under the lock and then advances
 * ConfigurationEpoch. A single instance is reached through current().
 */
#include "platform/device/DeviceProfile.h"

#include <sys/utsname.h>

#include <cstring>

#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/foundation/Settings.h"

namespace platform::device {

using platform::foundation::Settings;
using platform::foundation::Value;

namespace {

// Returns an empty string when uname fails. strnlen stops at the end of the field even if no zero
// byte is found inside it.
std::string unameMachine() {
    struct utsname info;
    std::memset(&info, 0, sizeof info);
    if (::uname(&info) != 0) return {};
    return std::string(info.machine, ::strnlen(info.machine, sizeof info.machine));
}

std::optional<double> settingNumber(const char* path) {
    Value v = Settings::shared().get(path);
    if (v.isNumber()) return v.doubleValue();
    // An empty string counts as absent so the default applies. A non-empty string is converted by
    // doubleValue.
    if (v.isString() && !v.string().empty()) return v.doubleValue();
    return std::nullopt;
}

std::optional<bool> settingBool(const char* path) {
    Value v = Settings::shared().get(path);
    // Numbers and strings both convert through boolValue. Any other kind of value falls through to
    // the caller's default.
    if (v.isNumber() || v.isString()) return v.boolValue();
    return std::nullopt;
}

std::optional<std::string> settingText(const char* path) {
    Value v = Settings::shared().get(path);
    if (v.isString()) return v.string();
    return std::nullopt;
}

}  // namespace

DeviceProfile& DeviceProfile::current() {
    // Created once on first call, which static-local initialization makes thread-safe. The object
    // is reached through a pointer, so it is not destroyed at exit.
    static auto* profile = new DeviceProfile();
    return *profile;
}

DeviceProfile::DeviceProfile() = default;

std::string DeviceProfile::machine() const {
    {
        // The inner scope ends the lock before Settings is read, so Settings is never called while
        // mutex_ is held.
        std::lock_guard lock(mutex_);
        if (machine_) return *machine_;
    }
    // Order of precedence: stored value, then the "device.machine" setting, then uname.
    if (auto s = settingText("device.machine")) return *s;
    return unameMachine();
}

std::array<char, 256> DeviceProfile::machineField() const {
    std::array<char, 256> field{};
    std::string m = machine();
    // Copies at most 255 bytes, so the last byte stays zero. For example, a 300-character machine
    // string is cut to 255.
    std::memcpy(field.data(), m.data(), std::min(m.size(), field.size() - 1));
    return field;
}

std::string DeviceProfile::systemName() const { return "iOS"; }

std::string DeviceProfile::systemVersion() const {
    {
        std::lock_guard lock(mutex_);
        if (systemVersion_) return *systemVersion_;
    }
    return settingText("device.system_version").value_or("14.8");
}

std::string DeviceProfile::model() const { return "iPhone"; }

Rect DeviceProfile::screenBounds() const {
    {
        std::lock_guard lock(mutex_);
        // A stored screen replaces both dimensions; settings are not consulted for either.
        if (screen_) return Rect{0, 0, screen_->width, screen_->height};
    }
    // Each dimension falls back on its own. For example, setting only screen_width=414 gives 414
    // by 812.
    return Rect{0, 0, settingNumber("device.screen_width").value_or(375), settingNumber("device.screen_height").value_or(812)};
}

double DeviceProfile::screenScale() const {
    {
        std::lock_guard lock(mutex_);
        if (screen_) return screen_->scale;
    }
    return settingNumber("device.scale").value_or(3.0);
}

double DeviceProfile::screenNativeScale() const {
    {
        std::lock_guard lock(mutex_);
        if (screen_) return screen_->nativeScale;
    }
    return settingNumber("device.native_scale").value_or(3.0);
}

BiometryHardware DeviceProfile::biometry() const {
    {
        std::lock_guard lock(mutex_);
        if (biometry_) return *biometry_;
    }
    // Any text other than "none" or "touch", including an unrecognised value, yields Face.
    std::string text = settingText("device.biometry").value_or("face");
    if (text == "none") return BiometryHardware::None;
    if (text == "touch") return BiometryHardware::Touch;
    return BiometryHardware::Face;
}

bool DeviceProfile::biometryEnrolled() const {
    {
        std::lock_guard lock(mutex_);
        if (enrolled_) return *enrolled_;
    }
    // setBiometry always stores enrolled_ together with biometry_, so after that call this returns
    // the stored flag.
    return settingBool("device.biometry_enrolled").value_or(true);
}

bool DeviceProfile::passcodeSet() const {
    {
        std::lock_guard lock(mutex_);
        if (passcodeSet_) return *passcodeSet_;
    }
    return settingBool("device.passcode_set").value_or(true);
}

bool DeviceProfile::secureElement() const {
    {
        std::lock_guard lock(mutex_);
        if (secureElement_) return *secureElement_;
    }
    return settingBool("device.secure_element").value_or(false);
}

void DeviceProfile::setMachine(const std::string& machine) {
    std::lock_guard lock(mutex_);
    machine_ = machine;
    // The epoch advances while mutex_ is still held, after the new value is in place.
    platform::foundation::ConfigurationEpoch::advance();
}

void DeviceProfile::setSystemVersion(const std::string& version) {
    std::lock_guard lock(mutex_);
    systemVersion_ = version;
    platform::foundation::ConfigurationEpoch::advance();
}

void DeviceProfile::setScreen(double width, double height, double scale, double nativeScale) {
    std::lock_guard lock(mutex_);
    screen_ = Screen{width, height, scale, nativeScale};
    platform::foundation::ConfigurationEpoch::advance();
}

void DeviceProfile::setBiometry(BiometryHardware hardware, bool enrolled) {
    std::lock_guard lock(mutex_);
    biometry_ = hardware;
    enrolled_ = enrolled;
    platform::foundation::ConfigurationEpoch::advance();
}

void DeviceProfile::setPasscodeSet(bool set) {
    std::lock_guard lock(mutex_);
    passcodeSet_ = set;
    platform::foundation::ConfigurationEpoch::advance();
}

void DeviceProfile::setSecureElement(bool present) {
    std::lock_guard lock(mutex_);
    secureElement_ = present;
    platform::foundation::ConfigurationEpoch::advance();
}

}  // namespace platform::device
