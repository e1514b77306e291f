#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace keystead {

// Device models (raw values fixed; -111 for anything not in the table).
enum class DeviceVersion : long {
    UnknownDevice = -111,
    Simulator = 1,
    iPhone4 = 3, iPhone4S = 4, iPhone5 = 5, iPhone5C = 6, iPhone5S = 7, iPhone6 = 8, iPhone6Plus = 9,
    iPhone6S = 10, iPhone6SPlus = 11, iPhone7 = 12, iPhone7Plus = 13, iPhone8 = 14, iPhone8Plus = 15,
    iPhoneX = 16, iPhoneSE = 17, iPhoneXS = 18, iPhoneXSMax = 19, iPhoneXSMaxChina = 20, iPhoneXR = 21,
    iPhone11 = 22, iPhone11Pro = 23, iPhone11ProMax = 24, iPhone12 = 25, iPhone12Mini = 26,
    iPhone12Pro = 27, iPhone12ProMax = 28,
    iPad1 = 100, iPad2 = 102, iPadMini = 103, iPad3 = 104, iPad4 = 105, iPadAir = 106, iPadMini2 = 107,
    iPadAir2 = 108, iPadMini3 = 109, iPadMini4 = 110, iPadPro12_9Inch = 111, iPadPro9_7Inch = 112,
    iPad5 = 113, iPadPro12_9Inch2 = 114, iPadPro10_5Inch = 115, iPadPro11 = 116, iPadPro12_9 = 117,
    iPadMini5 = 118, iPadAir3 = 119, iPad7 = 120, iPadPro11Inch2 = 121, iPadPro12Inch4 = 122, iPad8 = 123,
    iPadAir4 = 124,
    iPodTouch1Gen = 200, iPodTouch2Gen = 201, iPodTouch3Gen = 202, iPodTouch4Gen = 203,
    iPodTouch5Gen = 204, iPodTouch6Gen = 205, iPodTouch7Gen = 206,
};

// Screen-size classes.
enum class DeviceSize : long {
    UnknownSize = 0, Screen3_5Inch = 1, Screen4Inch = 2, Screen4_7Inch = 3, Screen5_5Inch = 4,
    Screen5_8Inch = 5, Screen6_1Inch = 6, Screen6_5Inch = 7,
};

// Facts about the device: model, display name, screen class, biometrics, Secure Enclave and
// OS-version comparisons. Every result is computed afresh from the platform on each call.
class KDCompactDeviceInfo {
public:
    KDCompactDeviceInfo();
    virtual ~KDCompactDeviceInfo() = default;

    // The one shared instance, created on first use.
    static std::shared_ptr<KDCompactDeviceInfo> shared();

    // Model identifier -> DeviceVersion raw value (106 entries); never changes.
    const std::map<std::string, long>& deviceNamesByCode() const { return deviceNamesByCode_; }

    virtual bool deviceSupportFaceID();
    virtual bool deviceSupportTouchID();
    virtual bool deviceSupportSecureEnclave();
    virtual DeviceVersion deviceVersion();
    virtual DeviceSize resolutionSize();
    virtual DeviceSize deviceSize();
    // The text of a DeviceSize raw value; absent outside 0 to 7.
    virtual std::optional<std::string> deviceSizeName(long deviceSize);
    // The display name of the running device ("Unknown Device" for a model not in the table).
    virtual std::optional<std::string> deviceNameString();
    // The display name of a DeviceVersion raw value; absent for any other integer.
    virtual std::optional<std::string> deviceName(long deviceVersion);
    virtual bool isZoomed();
    virtual bool versionEqualTo(const std::string& version);
    virtual bool versionGreaterThan(const std::string& version);
    virtual bool versionGreaterThanOrEqualTo(const std::string& version);
    virtual bool versionLessThan(const std::string& version);
    virtual bool versionLessThanOrEqualTo(const std::string& version);

private:
    int compareSystemVersion(const std::string& version) const;
    std::map<std::string, long> deviceNamesByCode_;
};

}  // namespace keystead
