#pragma once

#include <memory>

#include "platform/foundation/Value.h"

namespace zephal {

// The user's device-key settings as the service sends them. The values are kept exactly as
// decoded (a text stays a text, a number a number, a boolean a boolean); readers convert them.
class DeviceRegistrationSettingsModel {
public:
    using Value = platform::foundation::Value;

    static std::shared_ptr<DeviceRegistrationSettingsModel> initWithDictionary(const Value& dictionary);

    const platform::foundation::Array& nextSignersList() const { return nextSignersList_; }
    void setNextSignersList(platform::foundation::Array list) { nextSignersList_ = std::move(list); }
    const Value& user_Id() const { return user_Id_; }
    void setUser_Id(Value v) { user_Id_ = std::move(v); }
    const Value& profile_Id() const { return profile_Id_; }
    void setProfile_Id(Value v) { profile_Id_ = std::move(v); }
    const Value& status() const { return status_; }
    void setStatus(Value v) { status_ = std::move(v); }
    const Value& device_key_type() const { return device_key_type_; }
    void setDevice_key_type(Value v) { device_key_type_ = std::move(v); }
    const Value& device_key_size() const { return device_key_size_; }
    void setDevice_key_size(Value v) { device_key_size_ = std::move(v); }
    const Value& secure_element_required() const { return secure_element_required_; }
    void setSecure_element_required(Value v) { secure_element_required_ = std::move(v); }
    const Value& biometric_required() const { return biometric_required_; }
    void setBiometric_required(Value v) { biometric_required_ = std::move(v); }

private:
    platform::foundation::Array nextSignersList_;
    Value user_Id_;
    Value profile_Id_;
    Value status_;
    Value device_key_type_;
    Value device_key_size_;
    Value secure_element_required_;
    Value biometric_required_;
};

}  // namespace zephal
