#pragma once

#include <functional>

#include "platform/foundation/Value.h"

namespace zephal {

// The de-registration of this device at the service (DELETE of the current user's device), as
// the facade's deRegister and the pending-authorisation screen send it; it lives below both so
// that the screen need not know the facade.
//
// The outcome goes to the object `delegate` names when the outcome is known, when it answers
// it: deRegisterSuccssfulResponse (also for a 404, then with ""), after which the badge flashes,
// else deRegisterFailureResponse. Without a device id for the current user nothing is sent and
// the failure comes at once with a text saying so and status 0.
class ZephalDeviceDeregistration {
public:
    using Delegate = std::function<platform::foundation::ObjectRef()>;

    static void send(Delegate delegate);
};

}  // namespace zephal
