#pragma once

#include "Orvella_IOS/Screens/Base/BaseViewControllerProtocol.h"
#include "Orvella_IOS/Services/Network/OrvellaAPIResponse.h"

namespace orvella {

// How the password models show a failed reply.
class FailureReport {
public:
    // "06" (the transfer failed): the toast with the description; any other code, or none: the
    // alert "Lỗi" with the description. No description gives an empty message.
    static void show(BaseViewControllerProtocol& controller, const OrvellaAPIResponse& failure);
};

}  // namespace orvella
