#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

#include "ZephalMobileSDK/CommonFiles/ZephalActivityLogs.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"
#include "ZephalMobileSDK/CommonFiles/KeyValuePairExistance.h"

namespace zephal {

platform::foundation::Value ZephalBaseViewController::getDataFromDefaults(const std::string& key) {
    return ZephalDefaults::getDataFromDefaults(key);
}

void ZephalBaseViewController::saveDataToDefaults(const Value& value, const std::string& key) {
    ZephalDefaults::saveDataToDefaults(value, key);
}

std::vector<std::shared_ptr<RegisteredDevicesModel>> ZephalBaseViewController::getRegisteredDevicesModel(const Value& reply) {
    std::vector<std::shared_ptr<RegisteredDevicesModel>> devices;
    if (!reply.isArray()) return devices;
    for (const auto& element : reply.array()) {
        if (!element.isDictionary()) continue;
        auto device = std::make_shared<RegisteredDevicesModel>();
        if (isKeyValuePairExist(element, "device_id")) device->setDeviceId(element.get("device_id").stringValue());
        if (isKeyValuePairExist(element, "device_name")) device->setDeviceName(element.get("device_name").stringValue());
        device->setSecureElement(isKeyValuePairExist(element, "secure_element") && element.get("secure_element").boolValue());
        device->setTouchId(isKeyValuePairExist(element, "biometric") && element.get("biometric").boolValue());
        devices.push_back(device);
    }
    return devices;
}

void ZephalBaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    backgroundView_ = std::make_shared<platform::ui::View>();
    ZephalActivityLogs::loggingLifeCycleViewDidLoad(this, Value(ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG));
}

void ZephalBaseViewController::viewWillAppear(bool) {
    ViewController::viewWillAppear(true);
    ZephalActivityLogs::loggingLifeCycleViewWillAppear(this, Value(ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG));
}

void ZephalBaseViewController::viewDidAppear(bool) {
    ViewController::viewDidAppear(true);
    ZephalActivityLogs::loggingLifeCycleViewDidAppear(this, Value(ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG));
}

void ZephalBaseViewController::viewWillDisappear(bool) {
    ViewController::viewWillDisappear(true);
    ZephalActivityLogs::loggingLifeCycleViewDidDisappear(this, Value(ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG));
}

}  // namespace zephal
