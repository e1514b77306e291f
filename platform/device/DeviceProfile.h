#pragma once

#include <array>
#include <mutex>
#include <string>

namespace platform::device {

enum class BiometryHardware { None, Touch, Face };

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// The device the process pretends to be: read from the "device" section of the settings,
// every field settable by tests. Defaults: the real machine identifier of uname, system
// version "14.8", a 375 x 812 point screen at scale 3.0 (native 3.0), face biometry enrolled,
// a passcode set, and no secure element.
class DeviceProfile {
public:
    static DeviceProfile& current();

    // The kernel's machine field as a zero-filled 256-byte record (the profile's "machine"
    // setting when given, else uname's machine field).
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
    DeviceProfile();
    mutable std::mutex mutex_;
    std::string machine_;
    std::string systemVersion_ = "14.8";
    Rect bounds_{0, 0, 375, 812};
    double scale_ = 3.0;
    double nativeScale_ = 3.0;
    BiometryHardware biometry_ = BiometryHardware::Face;
    bool enrolled_ = true;
    bool passcodeSet_ = true;
    bool secureElement_ = false;
};

}  // namespace platform::device
