#pragma once

namespace orvella {

// The model's view of Home. Main thread.
class HomeControllerProtocol {
public:
    virtual ~HomeControllerProtocol() = default;
    virtual void openPendingAuthorisation() = 0;
    virtual void startPushRegistrationTimer() = 0;
};

}  // namespace orvella
