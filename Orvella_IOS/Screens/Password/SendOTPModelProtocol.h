#pragma once

namespace orvella {

// The screen's view of its model. The password screens add their operations here.
class SendOTPModelProtocol {
public:
    virtual ~SendOTPModelProtocol() = default;
};

}  // namespace orvella
