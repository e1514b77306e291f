// The SDK's part of the test programs' process state (see ProcessState.h).
#include <optional>

#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalRequestTitle.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"
#include "support/ProcessState.h"

namespace {

// The lambda runs during static initialisation, so the SDK's drop is registered before main; the
// bool only makes it run.
const bool added = [] {
    orvella::testing::ProcessState::addLayer(orvella::testing::ProcessState::Layer::Sdk, [] {
        zephal::ZephalSDKSingleton::releaseSharedInstance();
        zephal::ZephalSDKKeychainStore::forgetRemembered();
        zephal::ZephalRequestTitle::set(std::nullopt);
        // Branding levels 1 through 13 each lose their colour.
        for (int level = 1; level <= 13; ++level) zephal::ZephalBrandingLevels::setLevelColor(level, std::nullopt);
        zephal::ZephalManager::setLanguage("");
    });
    return true;
}();

}  // namespace
