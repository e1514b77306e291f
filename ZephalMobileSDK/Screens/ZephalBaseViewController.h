#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKScreen.h"
#include "ZephalMobileSDK/Requests/RegisteredDevicesModel.h"

namespace zephal {

// The base of the SDK's screens: an activity line for each life-cycle event, and the SDK's
// shared helpers, among them the screens' access to the standard user defaults.
class ZephalBaseViewController : public platform::ui::ViewController, public ZephalSDKScreen {
public:
    using Value = platform::foundation::Value;

    ZephalBaseViewController() = default;
    ZephalBaseViewController(std::string nibName, std::shared_ptr<platform::ui::Bundle> bundle)
        : ViewController(std::move(nibName), std::move(bundle)) {}

    std::string className() const override { return "ZephalBaseViewController"; }

    // The SDK's entry screen answers true (the return-target search looks for it).
    bool isZephalSDKMainViewController() const override { return false; }

    // The object stored under the key in the standard user defaults, or absent
    // (ZephalDefaults, which the lower layers use directly).
    static Value getDataFromDefaults(const std::string& key);
    // Stores the value under the key (an absent value removes it) and writes the defaults.
    static void saveDataToDefaults(const Value& value, const std::string& key);

    // The registered-devices reply as device records, in reply order; a reply that is not a
    // list gives an empty list, and elements that are not objects are skipped.
    static std::vector<std::shared_ptr<RegisteredDevicesModel>> getRegisteredDevicesModel(const Value& reply);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::shared_ptr<platform::ui::View> backgroundView() const { return backgroundView_; }

private:
    std::shared_ptr<platform::ui::View> backgroundView_;
};

}  // namespace zephal
