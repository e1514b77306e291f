/*
 * Holds one registered device as plain values with getters and setters, and does no parsing
 * itself. The identifier and name are optional, so a field missing from the reply stays distinct
 * from an empty string.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// One device of the registered-devices reply; filled through its setters
// (ZephalBaseViewController::getRegisteredDevicesModel).
class RegisteredDevicesModel {
public:
    const std::optional<std::string>& deviceId() const { return deviceId_; }
    void setDeviceId(std::optional<std::string> v) { deviceId_ = std::move(v); }
    const std::optional<std::string>& deviceName() const { return deviceName_; }
    void setDeviceName(std::optional<std::string> v) { deviceName_ = std::move(v); }
    bool secureElement() const { return secureElement_; }
    void setSecureElement(bool v) { secureElement_ = v; }
    bool touchId() const { return touchId_; }
    void setTouchId(bool v) { touchId_ = v; }
    // Nothing fills the list; it stays absent.
    const platform::foundation::Value& deviceObjectsList() const { return deviceObjectsList_; }
    void setDeviceObjectsList(platform::foundation::Value v) { deviceObjectsList_ = std::move(v); }

private:
    std::optional<std::string> deviceId_;
    std::optional<std::string> deviceName_;
    // Both flags start false, so a device whose setters were never called reports neither a secure
    // element nor Touch ID.
    bool secureElement_ = false;
    bool touchId_ = false;
    platform::foundation::Value deviceObjectsList_;
};

}  // namespace zephal
