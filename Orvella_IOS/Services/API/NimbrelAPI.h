#pragma once

#include <memory>
#include <string>

#include "Orvella_IOS/Services/Network/BaseAPIFetcher.h"

namespace orvella {

// The push-token registration at the remote-authorisation service.
class NimbrelAPI : public BaseAPIFetcher {
public:
    static constexpr const char* kPushPath = "/v1/authorization/push/notification";

    static std::shared_ptr<NimbrelAPI> shared();
    std::string className() const override { return "NimbrelAPI"; }

    // POSTs {"device_token": AppPreferences' push token or "", "os_type": "IOS"} to AppPreferences'
    // server URL followed by kPushPath, with the Bearer header of the SDK's access token for
    // AppPreferences' user. The outcome, whatever it is, is dropped. Main thread.
    void registerPushToken() const;
};

}  // namespace orvella
