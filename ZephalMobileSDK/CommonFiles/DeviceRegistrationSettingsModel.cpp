/*
 * Builds the settings model from a decoded dictionary. It copies six members exactly as decoded;
 * nextSignersList and profile_Id are not read here and keep their defaults until set.
 */
#include "ZephalMobileSDK/CommonFiles/DeviceRegistrationSettingsModel.h"

#include "ZephalMobileSDK/CommonFiles/ModelReading.h"

namespace zephal {

std::shared_ptr<DeviceRegistrationSettingsModel> DeviceRegistrationSettingsModel::initWithDictionary(const Value& dictionary) {
    using namespace model_reading;
    auto model = std::make_shared<DeviceRegistrationSettingsModel>();
    // An absent key and a JSON null both leave the member absent. Input that is not a dictionary
    // leaves all six absent.
    model->user_Id_ = raw(dictionary, "user_id");
    model->status_ = raw(dictionary, "status");
    model->device_key_type_ = raw(dictionary, "device_key_type");
    model->device_key_size_ = raw(dictionary, "device_key_size");
    model->secure_element_required_ = raw(dictionary, "secure_element_required");
    model->biometric_required_ = raw(dictionary, "biometric_required");
    return model;
}

}  // namespace zephal
