#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace platform::testing {
struct StandIns;
}  // namespace platform::testing

namespace platform::device {

enum class BiometryHardware { None, Touch, Face };

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// The device the process pretends to be. Each fact comes from, in this order: a value a test
// set, the "device" section of the settings, the default. Settings keys (all optional):
//   device.machine           text    model identifier (default: uname's machine field)
//   device.system_version    text    default "14.8"
//   device.screen_width      number  points, default 375
//   device.screen_height     number  points, default 812
//   device.scale             number  default 3.0
//   device.native_scale      number  default 3.0
//   device.biometry          text    "none", "touch" or "face" (default "face")
//   device.biometry_enrolled bool    default true
//   device.passcode_set      bool    default true
//   device.secure_element    bool    default false
class DeviceProfile {
public:
    static DeviceProfile& current();

    // The kernel's machine field as a zero-filled 256-byte record (the profile's "machine"
    // setting when given, else uname's machine field, which is 65 bytes on Linux).
    std::array<char, 256> machineField() const;
    std::string machine() const;
    std::string systemName() const;     // "iOS"
    std::string systemVersion() const;  // e.g. "14.8"
    std::string model() const;          // "iPhone"
    Rect screenBounds() const;          // origin 0,0 in points
    double screenScale() const;
    double screenNativeScale() const;
    BiometryHardware biometry() const;
    bool biometryEnrolled() const;
    bool passcodeSet() const;
    bool secureElement() const;

    void setMachine(const std::string& machine);
    void setSystemVersion(const std::string& version);
    void setScreen(double width, double height, double scale, double nativeScale);
    void setBiometry(BiometryHardware hardware, bool enrolled);
    void setPasscodeSet(bool set);
    void setSecureElement(bool present);

private:
    // The test support returns the stand-in to a process that has just started.
    friend struct platform::testing::StandIns;

    DeviceProfile();
    struct Screen {
        double width, height, scale, nativeScale;
    };
    mutable std::mutex mutex_;
    std::optional<std::string> machine_;
    std::optional<std::string> systemVersion_;
    std::optional<Screen> screen_;
    std::optional<BiometryHardware> biometry_;
    std::optional<bool> enrolled_;
    std::optional<bool> passcodeSet_;
    std::optional<bool> secureElement_;
};

}  // namespace platform::device
